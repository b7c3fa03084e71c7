-- Dining areas and their tables. Archived, never deleted: past orders,
-- service requests and tablets keep pointing at them.
CREATE TABLE area (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    sort INTEGER NOT NULL DEFAULT 0,
    archived_at INTEGER
) STRICT;

CREATE TABLE dining_table (
    id TEXT PRIMARY KEY,
    area_id TEXT NOT NULL REFERENCES area (id),
    name TEXT NOT NULL,
    seats INTEGER NOT NULL DEFAULT 2,
    sort INTEGER NOT NULL DEFAULT 0,
    archived_at INTEGER
) STRICT;

-- Daily ticket numbers, keyed by scope ("day:" and the local date).
CREATE TABLE ticket_counter (
    scope TEXT PRIMARY KEY,
    last INTEGER NOT NULL
) STRICT;

-- One row per order. Money in cents, times in Unix ms.
CREATE TABLE orders (
    id TEXT PRIMARY KEY,
    number TEXT NOT NULL,
    channel TEXT NOT NULL DEFAULT 'pos',
    type TEXT NOT NULL CHECK (type IN ('dine_in', 'takeout', 'delivery')),
    status TEXT NOT NULL CHECK (status IN ('open', 'paid', 'voided')),
    table_id TEXT REFERENCES dining_table (id),
    covers INTEGER,
    customer_name TEXT,
    customer_phone TEXT,
    customer_address TEXT,
    notes TEXT,
    staff_id TEXT REFERENCES staff (id),
    device_id TEXT,
    subtotal_cents INTEGER NOT NULL DEFAULT 0,
    tax_cents INTEGER NOT NULL DEFAULT 0,
    total_cents INTEGER NOT NULL DEFAULT 0,
    idempotency_key TEXT UNIQUE,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    closed_at INTEGER
) STRICT;

CREATE INDEX orders_status ON orders (status);
CREATE INDEX orders_created ON orders (created_at);
-- One open order per table.
CREATE UNIQUE INDEX orders_open_table ON orders (table_id)
    WHERE status = 'open' AND table_id IS NOT NULL;

-- One row per order line. Product, price and tax rate are captured when the
-- line is priced and do not follow later menu changes.
CREATE TABLE order_item (
    id TEXT PRIMARY KEY,
    order_id TEXT NOT NULL REFERENCES orders (id),
    product_id TEXT NOT NULL REFERENCES product (id),
    name_snapshot TEXT NOT NULL,
    quantity INTEGER NOT NULL CHECK (quantity > 0),
    unit_price_cents INTEGER NOT NULL,
    subtotal_cents INTEGER NOT NULL,
    tax_cents INTEGER NOT NULL,
    tax_rate_id TEXT,
    tax_rate_bp INTEGER NOT NULL DEFAULT 0,
    notes TEXT,
    sort INTEGER NOT NULL DEFAULT 0,
    kitchen_status TEXT,
    sent_at INTEGER,
    -- Set once stock is deducted; guarantees exactly-once deduction
    stock_deducted_at INTEGER,
    voided_at INTEGER,
    void_reason TEXT,
    void_was_made INTEGER
) STRICT;

CREATE INDEX order_item_order ON order_item (order_id);

-- Display snapshot of the picked options of a line.
CREATE TABLE order_item_modifier (
    order_item_id TEXT NOT NULL REFERENCES order_item (id),
    modifier_id TEXT NOT NULL,
    name_snapshot TEXT NOT NULL,
    price_delta_cents INTEGER NOT NULL,
    sort INTEGER NOT NULL DEFAULT 0
) STRICT;

CREATE INDEX order_item_modifier_item ON order_item_modifier (order_item_id);

-- Display snapshot of the "Sin / Extra" changes of a line.
CREATE TABLE order_item_ingredient (
    order_item_id TEXT NOT NULL REFERENCES order_item (id),
    ingredient_id TEXT NOT NULL,
    name_snapshot TEXT NOT NULL,
    change TEXT NOT NULL CHECK (change IN ('remove', 'extra')),
    price_cents INTEGER NOT NULL DEFAULT 0
) STRICT;

CREATE INDEX order_item_ingredient_item ON order_item_ingredient (order_item_id);
