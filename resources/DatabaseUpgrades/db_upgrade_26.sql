REPLACE INTO "notification_types" ("notification_type_id", "notification_name", "description", "notification_class_id", "flags", "short_info", "long_info") VALUES (74, 'ACCUMULATED_MOTOR_TIME', 'Accumulated motor time has reached its limit.', 2, 2, 'Accu. Motor Time', 'Accumulated motor time reached');
REPLACE INTO "settings" ("key", "value") VALUES ('Version', '26');
