-- Orders, payments and refunds of earlier versions kept their request's key on their row, and a
-- retry of such a request is still found through it. New rows leave it empty, yet the column's
-- unique constraint kept an index entry for every row, empty or not: one more page a create and
-- a payment wrote to the log. SQLite cannot drop such a constraint in place, so the three tables
-- are rebuilt under their own names without it, with the same columns in the same order and
-- every row copied with its rowid, and a unique index of the keys that are set takes its place.
--
-- Foreign keys are on while migrations run and cannot be switched off inside the migration's
-- transaction, so dropping a table runs an implicit DELETE of its rows. The rows that reference
-- them (lines, payment lines, refunds, service requests, online orders) then point at no row
-- until the rows are back; deferring the foreign keys moves that check to the commit. An ON
-- DELETE action of a referencing table would still fire at the drop and change or lose its
-- rows: no table has one, and the guard below stops the migration before any drop if a database
-- says otherwise. After the copies it fails the migration, naming the cause, when the rebuild
-- left more dangling references to or from the three tables than there were before.
PRAGMA defer_foreign_keys = ON;

CREATE TEMP TABLE keys_rebuild_guard (
    orders_delete_actions INTEGER NOT NULL
        CONSTRAINT orders_references_have_delete_actions CHECK (orders_delete_actions = 0),
    payment_delete_actions INTEGER NOT NULL
        CONSTRAINT payment_references_have_delete_actions CHECK (payment_delete_actions = 0),
    refund_delete_actions INTEGER NOT NULL
        CONSTRAINT refund_references_have_delete_actions CHECK (refund_delete_actions = 0),
    dangling_before INTEGER NOT NULL,
    dangling_after INTEGER,
    CONSTRAINT keys_rebuild_left_dangling_references
        CHECK (dangling_after IS NULL OR dangling_after <= dangling_before)
);

INSERT INTO keys_rebuild_guard (orders_delete_actions, payment_delete_actions,
                                refund_delete_actions, dangling_before)
SELECT (SELECT COUNT(*)
        FROM sqlite_schema s, pragma_foreign_key_list(s.name) f
        WHERE s.type = 'table' AND f."table" = 'orders' COLLATE NOCASE
          AND f.on_delete <> 'NO ACTION'),
       (SELECT COUNT(*)
        FROM sqlite_schema s, pragma_foreign_key_list(s.name) f
        WHERE s.type = 'table' AND f."table" = 'payment' COLLATE NOCASE
          AND f.on_delete <> 'NO ACTION'),
       (SELECT COUNT(*)
        FROM sqlite_schema s, pragma_foreign_key_list(s.name) f
        WHERE s.type = 'table' AND f."table" = 'refund' COLLATE NOCASE
          AND f.on_delete <> 'NO ACTION'),
       (SELECT COUNT(*) FROM pragma_foreign_key_check
        WHERE "table" IN ('orders', 'payment', 'refund')
           OR parent IN ('orders', 'payment', 'refund'));

-- Dropping a table and copying its rows back looks up, for every row, the rows that reference
-- it. Three referencing columns have no index of their own, and without one each look-up reads
-- the whole table (for an order merged into another, `orders` itself): each gets one for the
-- rebuild, dropped at its end.
CREATE INDEX keys_rebuild_merged ON orders (merged_into) WHERE merged_into IS NOT NULL;
CREATE INDEX keys_rebuild_service_request ON service_request (order_id);
CREATE INDEX keys_rebuild_online_order ON plugin_kelpo_online_order (order_id);

-- orders

CREATE TEMP TABLE orders_backup AS SELECT rowid AS kept_rowid, * FROM orders;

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
    -- Set on rows of earlier versions alone.
    idempotency_key TEXT,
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
    merged_into TEXT REFERENCES orders (id),
    scheduled_for INTEGER,
    idempotency_caller TEXT
) STRICT;

CREATE INDEX keys_rebuild_merged ON orders (merged_into) WHERE merged_into IS NOT NULL;

INSERT INTO orders (rowid, id, number, channel, type, status, table_id, covers, customer_name,
                    customer_phone, customer_address, notes, staff_id, device_id,
                    subtotal_cents, tax_cents, total_cents, idempotency_key, created_at,
                    updated_at, closed_at, paid_cents, tip_cents, discount_kind, discount_value,
                    discount_reason, discount_cents, refunded_cents, void_reason,
                    bill_printed_at, shift_id, merged_into, scheduled_for, idempotency_caller)
SELECT kept_rowid, id, number, channel, type, status, table_id, covers, customer_name,
       customer_phone, customer_address, notes, staff_id, device_id,
       subtotal_cents, tax_cents, total_cents, idempotency_key, created_at,
       updated_at, closed_at, paid_cents, tip_cents, discount_kind, discount_value,
       discount_reason, discount_cents, refunded_cents, void_reason,
       bill_printed_at, shift_id, merged_into, scheduled_for, idempotency_caller
FROM orders_backup;

DROP TABLE orders_backup;
DROP INDEX keys_rebuild_merged;

CREATE UNIQUE INDEX orders_idempotency_key ON orders (idempotency_key)
    WHERE idempotency_key IS NOT NULL;
CREATE INDEX orders_created ON orders (created_at);
CREATE UNIQUE INDEX orders_open_table ON orders (table_id)
    WHERE status = 'open' AND table_id IS NOT NULL;
CREATE INDEX orders_status_created ON orders (status, created_at);
CREATE INDEX orders_sold ON orders (status, closed_at, id, staff_id, subtotal_cents,
                                    discount_cents, tax_cents, total_cents)
    WHERE closed_at IS NOT NULL;
CREATE INDEX orders_shift_sold ON orders (shift_id, status, closed_at, id, staff_id,
                                          subtotal_cents, discount_cents, tax_cents, total_cents)
    WHERE shift_id IS NOT NULL;

-- payment

CREATE TEMP TABLE payment_backup AS SELECT rowid AS kept_rowid, * FROM payment;

DROP TABLE payment;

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
    -- Set on rows of earlier versions alone.
    idempotency_key TEXT,
    created_at INTEGER NOT NULL,
    shift_id TEXT REFERENCES shift (id)
) STRICT;

INSERT INTO payment (rowid, id, order_id, method, amount_cents, tip_cents, tendered_cents,
                     change_cents, reference, staff_id, idempotency_key, created_at, shift_id)
SELECT kept_rowid, id, order_id, method, amount_cents, tip_cents, tendered_cents,
       change_cents, reference, staff_id, idempotency_key, created_at, shift_id
FROM payment_backup;

DROP TABLE payment_backup;

CREATE UNIQUE INDEX payment_idempotency_key ON payment (idempotency_key)
    WHERE idempotency_key IS NOT NULL;
CREATE INDEX payment_order ON payment (order_id);
CREATE INDEX payment_shift ON payment (shift_id);
CREATE INDEX payment_taken ON payment (created_at, method, amount_cents, tip_cents);

-- refund

CREATE TEMP TABLE refund_backup AS SELECT rowid AS kept_rowid, * FROM refund;

DROP TABLE refund;

CREATE TABLE refund (
    id TEXT PRIMARY KEY,
    payment_id TEXT NOT NULL REFERENCES payment (id),
    order_id TEXT NOT NULL REFERENCES orders (id),
    amount_cents INTEGER NOT NULL CHECK (amount_cents > 0),
    reason TEXT NOT NULL,
    staff_id TEXT REFERENCES staff (id),
    approved_by TEXT REFERENCES staff (id),
    -- Set on rows of earlier versions alone.
    idempotency_key TEXT,
    created_at INTEGER NOT NULL,
    shift_id TEXT REFERENCES shift (id)
) STRICT;

INSERT INTO refund (rowid, id, payment_id, order_id, amount_cents, reason, staff_id, approved_by,
                    idempotency_key, created_at, shift_id)
SELECT kept_rowid, id, payment_id, order_id, amount_cents, reason, staff_id, approved_by,
       idempotency_key, created_at, shift_id
FROM refund_backup;

DROP TABLE refund_backup;

CREATE UNIQUE INDEX refund_idempotency_key ON refund (idempotency_key)
    WHERE idempotency_key IS NOT NULL;
CREATE INDEX refund_payment ON refund (payment_id);
CREATE INDEX refund_order ON refund (order_id);
CREATE INDEX refund_shift ON refund (shift_id);
CREATE INDEX refund_taken ON refund (created_at, payment_id, amount_cents);

DROP INDEX keys_rebuild_service_request;
DROP INDEX keys_rebuild_online_order;

UPDATE keys_rebuild_guard
SET dangling_after = (SELECT COUNT(*) FROM pragma_foreign_key_check
                      WHERE "table" IN ('orders', 'payment', 'refund')
                         OR parent IN ('orders', 'payment', 'refund'));

DROP TABLE keys_rebuild_guard;
