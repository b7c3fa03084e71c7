-- Pre-orders from the online-ordering service, kept apart from the
-- register's orders until staff accept them (they then become a takeout
-- order), staff reject them, or the guest cancels them. `id` is the service's
-- identifier, stored as received.
CREATE TABLE plugin_kelpo_online_order (
    id TEXT PRIMARY KEY,
    number INTEGER NOT NULL,
    status TEXT NOT NULL DEFAULT 'pending' CHECK (status IN ('pending', 'accepted', 'rejected', 'cancelled')),
    customer_name TEXT NOT NULL,
    customer_phone TEXT NOT NULL,
    customer_email TEXT NOT NULL,
    pickup_at INTEGER,
    notes TEXT,
    lines TEXT NOT NULL,
    total_cents INTEGER NOT NULL,
    order_id TEXT REFERENCES orders (id),
    ready_at INTEGER,
    reject_reason TEXT,
    placed_at INTEGER NOT NULL,
    received_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);

CREATE INDEX plugin_kelpo_online_order_status ON plugin_kelpo_online_order (status, received_at);
