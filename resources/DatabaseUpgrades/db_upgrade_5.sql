REPLACE INTO "error_types" ("error_type_id", "error_name") VALUES (6, 'AGSA_FAILED_BLOCKAGE');
REPLACE INTO "error_types" ("error_type_id", "error_name") VALUES (12, 'AGSA_FAILED_TIMEOUT');
REPLACE INTO "settings" ("key", "value") VALUES ('Version', '5');
