REPLACE INTO "error_types" ("error_type_id", "error_name") VALUES (5, 'DDD_FAILED');
REPLACE INTO "error_types" ("error_type_id", "error_name") VALUES (6, 'AGSA_FAILED');
REPLACE INTO "error_types" ("error_type_id", "error_name") VALUES (7, 'CHANGE_DISCS_INFO');
REPLACE INTO "error_types" ("error_type_id", "error_name") VALUES (8, 'START_GRIND_FAILED');
REPLACE INTO "error_types" ("error_type_id", "error_name") VALUES (9, 'STOP_GRIND_FAILED');
REPLACE INTO "settings" ("key", "value") VALUES ('Version', '3');
