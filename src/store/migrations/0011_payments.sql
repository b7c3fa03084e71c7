-- One tender toward an order's balance. `amount_cents` is applied to the
-- balance; the tip is on top. Never updated or deleted.
CREATE TABLE payment (
    id TEXT PRIMARY KEY,
    order_id TEXT NOT NULL REFERENCES orders (id),
    method TEXT NOT NULL CHECK (method IN ('cash', 'card')),
    amount_cents INTEGER NOT NULL CHECK (amount_cents >= 0),
    tip_cents INTEGER NOT NULL DEFAULT 0 CHECK (tip_cents >= 0),
    tendered_cents INTEGER NOT NULL,
    change_cents INTEGER NOT NULL DEFAULT 0 CHECK (change_cents >= 0),
    reference TEXT,
    staff_id TEXT REFERENCES staff (id),
    idempotency_key TEXT UNIQUE,
    created_at INTEGER NOT NULL
) STRICT;

CREATE INDEX payment_order ON payment (order_id);

-- Split by item: each item is paid by at most one payment.
CREATE TABLE payment_item (
    payment_id TEXT NOT NULL REFERENCES payment (id),
    order_item_id TEXT NOT NULL UNIQUE REFERENCES order_item (id)
) STRICT;

-- Payments minus refunds, tips excluded.
ALTER TABLE orders ADD COLUMN paid_cents INTEGER NOT NULL DEFAULT 0;
ALTER TABLE orders ADD COLUMN tip_cents INTEGER NOT NULL DEFAULT 0;
