REPLACE INTO "event_types" ("event_type_id", "event_name", "description", "deprecated") VALUES (45, 'CHANGE_WIFI_PASSWORD', 'User has changed the WiFi password', 0);
REPLACE INTO "settings" ("key", "value") VALUES ('Version', '19');
