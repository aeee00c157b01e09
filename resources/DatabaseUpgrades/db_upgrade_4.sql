REPLACE INTO "error_types" ("error_type_id", "error_name") VALUES (5, 'DDD1_FAILED');
REPLACE INTO "error_types" ("error_type_id", "error_name") VALUES (10, 'SYSTEM_TIME_LOST');
REPLACE INTO "error_types" ("error_type_id", "error_name") VALUES (11, 'DDD2_FAILED');
REPLACE INTO "settings" ("key", "value") VALUES ('Version', '4');
