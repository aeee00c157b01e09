DELETE FROM "notification_types" WHERE "notification_name" = 'ACCUMULATED_MOTOR_TIME';
REPLACE INTO "settings" ("key", "value") VALUES ('Version', '27');
