-- A line or two for guests (tablets, online menus).
ALTER TABLE product ADD COLUMN description TEXT;
-- NULL = no photo; grows with every photo change.
ALTER TABLE product ADD COLUMN photo_version INTEGER;

-- One photo per product, a JPEG at most 800 pixels wide, kept in the
-- database so that backups carry it.
CREATE TABLE product_photo (
    product_id TEXT PRIMARY KEY REFERENCES product (id),
    content_type TEXT NOT NULL,
    data BLOB NOT NULL,
    width INTEGER NOT NULL,
    height INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
) STRICT;
