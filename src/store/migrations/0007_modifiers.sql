-- First menu model: modifier groups shared between products. Folded into
-- recipes and dropped by the migration "recipes".
CREATE TABLE modifier_group (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    min_select INTEGER NOT NULL CHECK (min_select >= 0),
    max_select INTEGER NOT NULL CHECK (max_select >= 1 AND max_select >= min_select),
    sort INTEGER NOT NULL DEFAULT 0,
    archived_at INTEGER,
    created_at INTEGER NOT NULL
) STRICT;

CREATE TABLE modifier (
    id TEXT PRIMARY KEY,
    group_id TEXT NOT NULL REFERENCES modifier_group (id),
    name TEXT NOT NULL,
    price_delta_cents INTEGER NOT NULL DEFAULT 0,
    sort INTEGER NOT NULL DEFAULT 0,
    archived_at INTEGER,
    created_at INTEGER NOT NULL
) STRICT;

CREATE INDEX modifier_group_id ON modifier (group_id);

CREATE TABLE product_modifier_group (
    product_id TEXT NOT NULL REFERENCES product (id),
    group_id TEXT NOT NULL REFERENCES modifier_group (id),
    sort INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (product_id, group_id)
) STRICT;
