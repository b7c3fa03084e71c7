-- What a guest asks for through the table tablet, or a waiter files for a
-- table: an order, a waiter (`call`) or the bill. Never deleted.
CREATE TABLE service_request (
    id TEXT PRIMARY KEY,
    table_id TEXT NOT NULL REFERENCES dining_table (id),
    kind TEXT NOT NULL CHECK (kind IN ('order', 'call', 'bill')),
    lines TEXT NOT NULL DEFAULT '[]' CHECK (json_valid(lines)),
    items TEXT NOT NULL DEFAULT '[]' CHECK (json_valid(items)),
    note TEXT,
    status TEXT NOT NULL DEFAULT 'pending' CHECK (status IN ('pending', 'accepted', 'dismissed')),
    -- The tablet that asked; no foreign key.
    device_id TEXT,
    created_by TEXT REFERENCES staff (id),
    order_id TEXT REFERENCES orders (id),
    sent INTEGER NOT NULL DEFAULT 0 CHECK (sent IN (0, 1)),
    handled_by TEXT REFERENCES staff (id),
    handled_at INTEGER,
    created_at INTEGER NOT NULL
) STRICT;

CREATE INDEX service_request_status ON service_request (status, created_at);

-- Table tablets: whether a guest's order waits for staff (`confirm`) or goes
-- straight to the kitchen (`kitchen`).
ALTER TABLE device ADD COLUMN order_mode TEXT NOT NULL DEFAULT 'confirm' CHECK (order_mode IN ('confirm', 'kitchen'));
