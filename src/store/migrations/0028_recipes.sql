-- Recipes become their own layer of the menu: every product is built from a
-- recipe with sizes, base lines, choice groups and a quantity grid. The first
-- menu model (per-product stock lines, shared modifier groups, prep notes) is
-- converted and dropped. Ids made here are derived from the product id
-- ("rcp-" and "sz-rcp-" followed by it), so no code may assume the form of
-- an id.

-- 1. Recipes, sizes and choice groups.
CREATE TABLE recipe (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    prep_notes TEXT,
    archived_at INTEGER,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
) STRICT;

-- The sizes of a recipe; the single unnamed size has the empty name.
CREATE TABLE recipe_size (
    id TEXT PRIMARY KEY,
    recipe_id TEXT NOT NULL REFERENCES recipe (id),
    name TEXT NOT NULL,
    sort INTEGER NOT NULL DEFAULT 0,
    archived_at INTEGER
) STRICT;

CREATE INDEX recipe_size_recipe ON recipe_size (recipe_id);

-- Choice groups; their options are recipe lines. `max_select` NULL = any
-- number; the `free_count` most expensive picks are not charged.
CREATE TABLE recipe_group (
    id TEXT PRIMARY KEY,
    recipe_id TEXT NOT NULL REFERENCES recipe (id),
    name TEXT NOT NULL,
    min_select INTEGER NOT NULL CHECK (min_select >= 0),
    max_select INTEGER CHECK (max_select IS NULL OR max_select >= 1),
    free_count INTEGER NOT NULL DEFAULT 0 CHECK (free_count >= 0),
    sort INTEGER NOT NULL DEFAULT 0,
    archived_at INTEGER
) STRICT;

CREATE INDEX recipe_group_recipe ON recipe_group (recipe_id);

-- 2. The first-form lines move aside; the new lines and their grid.
ALTER TABLE recipe_line RENAME TO recipe_line_old;

-- A base line when `group_id` is NULL, else an option of that group.
CREATE TABLE recipe_line (
    id TEXT PRIMARY KEY,
    recipe_id TEXT NOT NULL REFERENCES recipe (id),
    group_id TEXT REFERENCES recipe_group (id),
    ingredient_id TEXT REFERENCES ingredient (id),
    label TEXT,
    is_default INTEGER NOT NULL DEFAULT 0 CHECK (is_default IN (0, 1)),
    price_delta_cents INTEGER NOT NULL DEFAULT 0,
    removable INTEGER NOT NULL DEFAULT 0 CHECK (removable IN (0, 1)),
    extra_allowed INTEGER NOT NULL DEFAULT 0 CHECK (extra_allowed IN (0, 1)),
    extra_qty_milli INTEGER NOT NULL DEFAULT 0 CHECK (extra_qty_milli >= 0),
    extra_price_cents INTEGER NOT NULL DEFAULT 0 CHECK (extra_price_cents >= 0),
    sort INTEGER NOT NULL DEFAULT 0,
    archived_at INTEGER,
    -- A base line always names an ingredient.
    CHECK (group_id IS NOT NULL OR ingredient_id IS NOT NULL),
    -- A base line has no label.
    CHECK (group_id IS NOT NULL OR label IS NULL)
) STRICT;

CREATE INDEX recipe_line_recipe ON recipe_line (recipe_id);
CREATE INDEX recipe_line_ingredient ON recipe_line (ingredient_id);
-- The ingredient changes of a cart line name an ingredient, so a recipe's
-- live base lines are unique per ingredient. Options are not bound by it.
CREATE UNIQUE INDEX recipe_line_base_ingredient ON recipe_line (recipe_id, ingredient_id)
    WHERE group_id IS NULL AND archived_at IS NULL;

-- The quantity grid: thousandths of the base unit of the line's ingredient in
-- one unit of the product in that size. No row = not used in that size.
CREATE TABLE recipe_line_qty (
    line_id TEXT NOT NULL REFERENCES recipe_line (id),
    size_id TEXT NOT NULL REFERENCES recipe_size (id),
    qty_milli INTEGER NOT NULL CHECK (qty_milli > 0),
    PRIMARY KEY (line_id, size_id)
) STRICT;

-- 3. Products point at their recipe and have a price per size; order items
-- remember their size and, for stock, what the customer got.
ALTER TABLE product ADD COLUMN recipe_id TEXT REFERENCES recipe (id);

-- A size without a row sells at the product's `price_cents`.
CREATE TABLE product_size_price (
    product_id TEXT NOT NULL REFERENCES product (id),
    size_id TEXT NOT NULL REFERENCES recipe_size (id),
    price_cents INTEGER NOT NULL CHECK (price_cents >= 0),
    PRIMARY KEY (product_id, size_id)
) STRICT;

-- The recipe size of the line as the quote gave it (no foreign key).
ALTER TABLE order_item ADD COLUMN recipe_size_id TEXT;

-- What the customer got, for stock: one row per picked option and per base
-- line the customer changed. `line_id` has no foreign key, so a line archived
-- later stays valid here.
CREATE TABLE order_item_line (
    order_item_id TEXT NOT NULL REFERENCES order_item (id),
    line_id TEXT NOT NULL,
    state TEXT NOT NULL CHECK (state IN ('picked', 'removed', 'extra')),
    PRIMARY KEY (order_item_id, line_id)
) STRICT;

-- 4. A recipe for every product, archived ones included, that had stock
-- lines, prep notes or a link to a live modifier group.
INSERT INTO recipe (id, name, prep_notes, created_at, updated_at)
SELECT 'rcp-' || p.id,
       p.name,
       (SELECT pp.notes FROM product_prep pp WHERE pp.product_id = p.id),
       p.created_at,
       p.updated_at
FROM product p
WHERE EXISTS (SELECT 1 FROM recipe_line_old o WHERE o.product_id = p.id)
   OR EXISTS (SELECT 1 FROM product_prep pp WHERE pp.product_id = p.id)
   OR EXISTS (SELECT 1 FROM product_modifier_group l
              JOIN modifier_group g ON g.id = l.group_id
              WHERE l.product_id = p.id AND g.archived_at IS NULL)
ORDER BY p.rowid;

-- 5. One unnamed size per recipe.
INSERT INTO recipe_size (id, recipe_id, name, sort)
SELECT 'sz-' || id, id, '', 0 FROM recipe ORDER BY rowid;

-- 6. Products point at their converted recipe.
UPDATE product SET recipe_id = 'rcp-' || id
WHERE EXISTS (SELECT 1 FROM recipe r WHERE r.id = 'rcp-' || product.id);

-- 7. Base lines. A line the guest could not see could not be changed either.
INSERT INTO recipe_line (id, recipe_id, group_id, ingredient_id, removable, extra_allowed,
                         extra_qty_milli, extra_price_cents, sort)
SELECT id,
       'rcp-' || product_id,
       NULL,
       ingredient_id,
       CASE WHEN customer_visible = 1 THEN removable ELSE 0 END,
       CASE WHEN customer_visible = 1 THEN extra_allowed ELSE 0 END,
       CASE WHEN customer_visible = 1 THEN extra_qty_milli ELSE 0 END,
       CASE WHEN customer_visible = 1 THEN extra_price_cents ELSE 0 END,
       sort
FROM recipe_line_old
ORDER BY rowid;

-- 8. Their quantities in the single size.
INSERT INTO recipe_line_qty (line_id, size_id, qty_milli)
SELECT id, 'sz-rcp-' || product_id, qty_milli FROM recipe_line_old ORDER BY rowid;

-- 9. Every live modifier group becomes a group of one recipe: that of the
-- product of its link with the lowest rowid. Links to other products are not
-- carried over.
INSERT INTO recipe_group (id, recipe_id, name, min_select, max_select, free_count, sort)
SELECT g.id, 'rcp-' || l.product_id, g.name, g.min_select, g.max_select, 0, l.sort
FROM modifier_group g
JOIN product_modifier_group l
  ON l.rowid = (SELECT MIN(x.rowid) FROM product_modifier_group x WHERE x.group_id = g.id)
WHERE g.archived_at IS NULL
ORDER BY g.rowid;

-- 10. Every live modifier of such a group becomes an option, with the
-- ingredient of its first stock line (lowest rowid), or none.
INSERT INTO recipe_line (id, recipe_id, group_id, ingredient_id, label, price_delta_cents, sort)
SELECT m.id,
       rg.recipe_id,
       rg.id,
       (SELECT s.ingredient_id FROM modifier_recipe_line s
        WHERE s.modifier_id = m.id ORDER BY s.rowid LIMIT 1),
       m.name,
       m.price_delta_cents,
       m.sort
FROM modifier m
JOIN recipe_group rg ON rg.id = m.group_id
WHERE m.archived_at IS NULL
ORDER BY m.rowid;

-- 11. Their quantities: the option's stock line for its ingredient. Further
-- stock lines of a modifier are not carried over.
INSERT INTO recipe_line_qty (line_id, size_id, qty_milli)
SELECT rl.id, 'sz-' || rl.recipe_id, s.qty_milli
FROM recipe_line rl
JOIN modifier_recipe_line s ON s.modifier_id = rl.id AND s.ingredient_id = rl.ingredient_id
WHERE rl.group_id IS NOT NULL
ORDER BY rl.rowid;

-- 12. Stock choices of items whose stock is not yet deducted: their
-- ingredient changes on base lines. OR IGNORE keeps the first of two changes
-- of one ingredient on one item, which the old snapshot did not prevent and
-- the new table's key refuses.
INSERT OR IGNORE INTO order_item_line (order_item_id, line_id, state)
SELECT oi.id, rl.id, CASE WHEN c.change = 'extra' THEN 'extra' ELSE 'removed' END
FROM order_item_ingredient c
JOIN order_item oi ON oi.id = c.order_item_id
JOIN product p ON p.id = oi.product_id
JOIN recipe_line rl
  ON rl.recipe_id = p.recipe_id
 AND rl.group_id IS NULL
 AND rl.ingredient_id = c.ingredient_id
WHERE oi.stock_deducted_at IS NULL
  AND p.recipe_id = 'rcp-' || p.id
ORDER BY c.rowid;

-- 13. Their picked modifiers that became recipe lines; a pair written by
-- step 12 keeps its state.
INSERT OR IGNORE INTO order_item_line (order_item_id, line_id, state)
SELECT oi.id, m.modifier_id, 'picked'
FROM order_item_modifier m
JOIN order_item oi ON oi.id = m.order_item_id
WHERE oi.stock_deducted_at IS NULL
  AND EXISTS (SELECT 1 FROM recipe_line rl WHERE rl.id = m.modifier_id)
ORDER BY m.rowid;

-- 14. Every item, deducted or not, of a product with a converted recipe was
-- sold in its single size.
UPDATE order_item SET recipe_size_id = 'sz-rcp-' || product_id
WHERE EXISTS (SELECT 1 FROM product p
              WHERE p.id = order_item.product_id AND p.recipe_id = 'rcp-' || p.id);

-- 15. The first menu model goes, children before their parents.
DROP TABLE recipe_line_old;
DROP TABLE modifier_recipe_line;
DROP TABLE product_modifier_group;
DROP TABLE modifier;
DROP TABLE modifier_group;
DROP TABLE product_prep;
