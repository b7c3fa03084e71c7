-- ESC/POS printers, reached over the network or through a device file.
-- Archived, never deleted.
CREATE TABLE printer (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    kind TEXT NOT NULL CHECK (kind IN ('network', 'device')),
    address TEXT NOT NULL,
    paper_mm INTEGER NOT NULL DEFAULT 80 CHECK (paper_mm IN (58, 80)),
    is_receipt INTEGER NOT NULL DEFAULT 0 CHECK (is_receipt IN (0, 1)),
    opens_drawer INTEGER NOT NULL DEFAULT 0 CHECK (opens_drawer IN (0, 1)),
    archived_at INTEGER,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
) STRICT;

-- Kitchen routing by menu category: its tickets print on these printers.
CREATE TABLE category_printer (
    category_id TEXT NOT NULL REFERENCES category (id),
    printer_id TEXT NOT NULL REFERENCES printer (id),
    PRIMARY KEY (category_id, printer_id)
) STRICT;

-- Table status "bill printed": set when the open order's bill is printed,
-- cleared when the order changes.
ALTER TABLE orders ADD COLUMN bill_printed_at INTEGER;
