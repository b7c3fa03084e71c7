-- Item discount as defined by staff; amounts are recomputed with the order.
ALTER TABLE order_item ADD COLUMN discount_kind TEXT CHECK (discount_kind IN ('percent', 'fixed'));
ALTER TABLE order_item ADD COLUMN discount_value INTEGER;
ALTER TABLE order_item ADD COLUMN discount_reason TEXT;
-- Item discount + this line's share of the order discount.
ALTER TABLE order_item ADD COLUMN discount_cents INTEGER NOT NULL DEFAULT 0;
ALTER TABLE order_item ADD COLUMN voided_by TEXT REFERENCES staff (id);

-- The order-level discount as staff defined it.
ALTER TABLE orders ADD COLUMN discount_kind TEXT CHECK (discount_kind IN ('percent', 'fixed'));
ALTER TABLE orders ADD COLUMN discount_value INTEGER;
ALTER TABLE orders ADD COLUMN discount_reason TEXT;
-- All discounts on the order (item + order).
ALTER TABLE orders ADD COLUMN discount_cents INTEGER NOT NULL DEFAULT 0;
ALTER TABLE orders ADD COLUMN refunded_cents INTEGER NOT NULL DEFAULT 0;
ALTER TABLE orders ADD COLUMN void_reason TEXT;

-- Some or all of one payment given back. Never updated or deleted.
CREATE TABLE refund (
    id TEXT PRIMARY KEY,
    payment_id TEXT NOT NULL REFERENCES payment (id),
    order_id TEXT NOT NULL REFERENCES orders (id),
    amount_cents INTEGER NOT NULL CHECK (amount_cents > 0),
    reason TEXT NOT NULL,
    staff_id TEXT REFERENCES staff (id),
    approved_by TEXT REFERENCES staff (id),
    idempotency_key TEXT UNIQUE,
    created_at INTEGER NOT NULL
) STRICT;

CREATE INDEX refund_payment ON refund (payment_id);
CREATE INDEX refund_order ON refund (order_id);
