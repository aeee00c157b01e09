REPLACE INTO "recipes" ("recipe_id", "recipe_uuid", "recipe_name", "recipe_mode_id", "porta_filter_index") VALUES (99997, 'e261f9d6-7f4e-11ee-b962-0242ac120002', 'Espresso', 2, NULL);
REPLACE INTO "recipes" ("recipe_id", "recipe_uuid", "recipe_name", "recipe_mode_id", "porta_filter_index") VALUES (99998, '45e7c0d0-7f4f-11ee-b962-0242ac120002', 'Filter', 2, NULL);
REPLACE INTO "recipes" ("recipe_id", "recipe_uuid", "recipe_name", "recipe_mode_id", "porta_filter_index") VALUES (99999, '543907ac-7f4f-11ee-b962-0242ac120002', 'Turkish', 2, NULL);
REPLACE INTO "settings" ("key", "value") VALUES ('Version', '17');
