-- Rebuild `orders` under the same name so that its status may be `merged`,
-- with `merged_into` naming the order a merged order's lines went to; SQLite
-- cannot change a CHECK in place.
--
-- Foreign keys are on while migrations run and cannot be switched off inside
-- the migration's transaction, so dropping `orders` runs an implicit DELETE of
-- its rows. The rows of `order_item`, `payment`, `refund` and
-- `service_request` then point at no order until the rows are back; deferring
-- the foreign keys moves that check to the commit. An ON DELETE action of a
-- referencing table would still fire at the drop and change or lose its rows.
-- No table that references `orders` has one; the guard below stops the
-- migration before the drop if a database says otherwise, and after the copy
-- it fails the migration, naming the cause, when the rebuild left more
-- dangling references to or from `orders` than there were before (the
-- deferred check at the commit would only report a failed commit). It counts
-- against the state before the rebuild so that damage the migration did not
-- cause does not block it.
PRAGMA defer_foreign_keys = ON;

CREATE TEMP TABLE orders_rebuild_guard (
    delete_actions INTEGER NOT NULL
        CONSTRAINT orders_references_have_delete_actions CHECK (delete_actions = 0),
    dangling_before INTEGER NOT NULL,
    dangling_after INTEGER,
    CONSTRAINT orders_rebuild_left_dangling_references
        CHECK (dangling_after IS NULL OR dangling_after <= dangling_before)
);

INSERT INTO orders_rebuild_guard (delete_actions, dangling_before)
SELECT (SELECT COUNT(*)
        FROM sqlite_schema s, pragma_foreign_key_list(s.name) f
        WHERE s.type = 'table'
          AND f."table" = 'orders' COLLATE NOCASE
          AND f.on_delete <> 'NO ACTION'),
       (SELECT COUNT(*) FROM pragma_foreign_key_check
        WHERE "table" = 'orders' OR parent = 'orders');

CREATE TEMP TABLE orders_backup AS SELECT * FROM orders;

DROP TABLE orders;

-- One row per order. Money in cents, times in Unix ms.
CREATE TABLE orders (
    id TEXT PRIMARY KEY,
    number TEXT NOT NULL,
    channel TEXT NOT NULL DEFAULT 'pos',
    type TEXT NOT NULL CHECK (type IN ('dine_in', 'takeout', 'delivery')),
    status TEXT NOT NULL CHECK (status IN ('open', 'paid', 'voided', 'merged')),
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
    closed_at INTEGER,
    -- Payments minus refunds, tips excluded.
    paid_cents INTEGER NOT NULL DEFAULT 0,
    tip_cents INTEGER NOT NULL DEFAULT 0,
    discount_kind TEXT CHECK (discount_kind IN ('percent', 'fixed')),
    discount_value INTEGER,
    discount_reason TEXT,
    -- All discounts on the order (item + order).
    discount_cents INTEGER NOT NULL DEFAULT 0,
    refunded_cents INTEGER NOT NULL DEFAULT 0,
    void_reason TEXT,
    -- Table status "bill printed".
    bill_printed_at INTEGER,
    shift_id TEXT REFERENCES shift (id),
    merged_into TEXT REFERENCES orders (id)
) STRICT;

INSERT INTO orders (id, number, channel, type, status, table_id, covers,
                    customer_name, customer_phone, customer_address, notes,
                    staff_id, device_id, subtotal_cents, tax_cents, total_cents,
                    idempotency_key, created_at, updated_at, closed_at,
                    paid_cents, tip_cents, discount_kind, discount_value,
                    discount_reason, discount_cents, refunded_cents, void_reason,
                    bill_printed_at, shift_id)
SELECT id, number, channel, type, status, table_id, covers,
       customer_name, customer_phone, customer_address, notes,
       staff_id, device_id, subtotal_cents, tax_cents, total_cents,
       idempotency_key, created_at, updated_at, closed_at,
       paid_cents, tip_cents, discount_kind, discount_value,
       discount_reason, discount_cents, refunded_cents, void_reason,
       bill_printed_at, shift_id
FROM orders_backup;

DROP TABLE orders_backup;

CREATE INDEX orders_status ON orders (status);
CREATE INDEX orders_created ON orders (created_at);
-- One open order per table.
CREATE UNIQUE INDEX orders_open_table ON orders (table_id)
    WHERE status = 'open' AND table_id IS NOT NULL;
CREATE INDEX orders_shift ON orders (shift_id);

UPDATE orders_rebuild_guard
SET dangling_after = (SELECT COUNT(*) FROM pragma_foreign_key_check
                      WHERE "table" = 'orders' OR parent = 'orders');

DROP TABLE orders_rebuild_guard;
