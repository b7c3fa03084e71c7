-- Every product owns a recipe that no other live product uses.

-- 1. Products without a recipe, archived ones included, get an empty one of
-- their own with one unnamed size, which therefore sells at the product's
-- price.
INSERT INTO recipe (id, name, prep_notes, archived_at, created_at, updated_at)
SELECT 'own-' || id, name, NULL, archived_at, created_at, updated_at
FROM product
WHERE recipe_id IS NULL
ORDER BY rowid;

INSERT INTO recipe_size (id, recipe_id, name, sort)
SELECT 'sz-own-' || id, 'own-' || id, '', 0
FROM product
WHERE recipe_id IS NULL
ORDER BY rowid;

UPDATE product SET recipe_id = 'own-' || id WHERE recipe_id IS NULL;

-- 2. Shared recipes are split. The live product with the lowest rowid keeps
-- the recipe; every other live product on it gets a copy whose ids carry the
-- suffix "." and the product's id. The shared rows stay untouched, so past
-- order items keep pointing at them; archived products stay on the recipe.
CREATE TEMP TABLE recipe_split AS
SELECT p.id AS product_id, p.name AS product_name, p.recipe_id AS recipe_id, '.' || p.id AS suffix
FROM product p
WHERE p.archived_at IS NULL
  AND EXISTS (SELECT 1 FROM product q
              WHERE q.archived_at IS NULL AND q.recipe_id = p.recipe_id AND q.rowid < p.rowid)
ORDER BY p.rowid;

-- 2.1 The recipe, named after the product.
INSERT INTO recipe (id, name, prep_notes, archived_at, created_at, updated_at)
SELECT r.id || s.suffix, s.product_name, r.prep_notes, NULL, r.created_at, r.updated_at
FROM recipe_split s
JOIN recipe r ON r.id = s.recipe_id
ORDER BY s.rowid;

-- 2.2 Its sizes, archived ones included.
INSERT INTO recipe_size (id, recipe_id, name, sort, archived_at)
SELECT z.id || s.suffix, z.recipe_id || s.suffix, z.name, z.sort, z.archived_at
FROM recipe_split s
JOIN recipe_size z ON z.recipe_id = s.recipe_id
ORDER BY s.rowid, z.rowid;

-- 2.3 Its groups.
INSERT INTO recipe_group (id, recipe_id, name, min_select, max_select, free_count, sort, archived_at)
SELECT g.id || s.suffix, g.recipe_id || s.suffix, g.name, g.min_select, g.max_select,
       g.free_count, g.sort, g.archived_at
FROM recipe_split s
JOIN recipe_group g ON g.recipe_id = s.recipe_id
ORDER BY s.rowid, g.rowid;

-- 2.4 Its lines; a base line's NULL group stays NULL.
INSERT INTO recipe_line (id, recipe_id, group_id, ingredient_id, label, is_default,
                         price_delta_cents, removable, extra_allowed, extra_qty_milli,
                         extra_price_cents, sort, archived_at)
SELECT l.id || s.suffix, l.recipe_id || s.suffix, l.group_id || s.suffix, l.ingredient_id,
       l.label, l.is_default, l.price_delta_cents, l.removable, l.extra_allowed,
       l.extra_qty_milli, l.extra_price_cents, l.sort, l.archived_at
FROM recipe_split s
JOIN recipe_line l ON l.recipe_id = s.recipe_id
ORDER BY s.rowid, l.rowid;

-- 2.5 The quantities of those lines.
INSERT INTO recipe_line_qty (line_id, size_id, qty_milli)
SELECT q.line_id || s.suffix, q.size_id || s.suffix, q.qty_milli
FROM recipe_split s
JOIN recipe_line l ON l.recipe_id = s.recipe_id
JOIN recipe_line_qty q ON q.line_id = l.id
ORDER BY s.rowid, q.rowid;

-- 2.6 The product's size prices move to the copied sizes.
UPDATE product_size_price
SET size_id = size_id || (SELECT s.suffix FROM recipe_split s
                          WHERE s.product_id = product_size_price.product_id)
WHERE product_id IN (SELECT product_id FROM recipe_split);

-- 2.7 The product points at its copy.
UPDATE product
SET recipe_id = recipe_id || (SELECT s.suffix FROM recipe_split s WHERE s.product_id = product.id)
WHERE id IN (SELECT product_id FROM recipe_split);

DROP TABLE recipe_split;

-- 3. Recipes that no live product uses are archived, at the migration's time
-- in whole seconds.
UPDATE recipe SET archived_at = CAST(strftime('%s', 'now') AS INTEGER) * 1000
WHERE archived_at IS NULL
  AND NOT EXISTS (SELECT 1 FROM product p
                  WHERE p.recipe_id = recipe.id AND p.archived_at IS NULL);

-- 4. A recipe belongs to at most one live product.
CREATE UNIQUE INDEX product_one_recipe ON product (recipe_id) WHERE archived_at IS NULL;
