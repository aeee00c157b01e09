REPLACE INTO "event_types" ("event_type_id", "event_name", "description", "deprecated") VALUES (48, 'CHANGE_AGSA_POSSIBLE_BLOCKAGE_WARNING_ENABLE', 'User has changed ''Warning Eanabled'' for the AGSA possible blockage warning', 0);
REPLACE INTO "event_types" ("event_type_id", "event_name", "description", "deprecated") VALUES (49, 'CHANGE_AGSA_POSSIBLE_BLOCKAGE_WARNING_THRESHOLD', 'User has changed warning threshold of AGSA possible blockage warning', 0);
REPLACE INTO "recipe_modes" ("recipe_mode_id", "recipe_mode_name", "description") VALUES (3, 'PURGE', 'PURGE MODE');
REPLACE INTO "recipes" ("recipe_id", "recipe_uuid", "recipe_name", "recipe_mode_id", "porta_filter_index") VALUES (99996, '43a3a2dc-25ca-4868-ac88-590150cb599a', 'Purge', 3, NULL);
REPLACE INTO "settings" ("key", "value") VALUES ('Version', '25');
