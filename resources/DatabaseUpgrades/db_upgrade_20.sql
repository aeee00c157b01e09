REPLACE INTO "event_types" ("event_type_id", "event_name", "description", "deprecated") VALUES (46, 'CHANGE_MOTOR_SPEED', 'User has changed motor speed in customize menu.', 0);
REPLACE INTO "settings" ("key", "value") VALUES ('Version', '20');
