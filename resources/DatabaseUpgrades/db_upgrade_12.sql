REPLACE INTO "event_types" ("event_type_id", "event_name", "description") VALUES (42, 'SYSTEM_SETUP_CONFIRMED', NULL);
REPLACE INTO "settings" ("key", "value") VALUES ('Version', '12');
