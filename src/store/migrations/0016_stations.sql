-- Work areas (a kitchen, a bar) where sent lines are prepared. Exactly one
-- live station is the fallback: items without a station, and rerouted items,
-- go there. Archived, never deleted. The fallback itself and the conversion
-- of `category_printer` are made at start-up, since they need new ids.
CREATE TABLE station (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    sort INTEGER NOT NULL DEFAULT 0,
    is_fallback INTEGER NOT NULL DEFAULT 0 CHECK (is_fallback IN (0, 1)),
    is_open INTEGER NOT NULL DEFAULT 1 CHECK (is_open IN (0, 1)),
    -- What a closed station does with its products.
    when_closed TEXT NOT NULL DEFAULT 'reroute' CHECK (when_closed IN ('reroute', 'hide')),
    archived_at INTEGER,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
) STRICT;

-- At most one live fallback.
CREATE UNIQUE INDEX station_one_fallback ON station (is_fallback)
    WHERE is_fallback = 1 AND archived_at IS NULL;

-- Tickets print here; none = the receipt printer.
CREATE TABLE station_printer (
    station_id TEXT NOT NULL REFERENCES station (id),
    printer_id TEXT NOT NULL REFERENCES printer (id),
    PRIMARY KEY (station_id, printer_id)
) STRICT;

-- Default station of the category's products; NULL = the fallback.
ALTER TABLE category ADD COLUMN station_id TEXT REFERENCES station (id);
-- The product's own station; NULL = the category's.
ALTER TABLE product ADD COLUMN station_id TEXT REFERENCES station (id);
-- Where the item was actually sent (after any reroute).
ALTER TABLE order_item ADD COLUMN station_id TEXT REFERENCES station (id);
