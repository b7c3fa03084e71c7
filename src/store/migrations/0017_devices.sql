-- Devices paired with the hub. Only the SHA-256 of the device token is kept.
-- Revoked, never deleted.
CREATE TABLE device (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    kind TEXT NOT NULL CHECK (kind IN ('register', 'kds', 'mobile')),
    token_hash TEXT NOT NULL UNIQUE,
    paired_by TEXT REFERENCES staff (id),
    last_seen_at INTEGER,
    last_ip TEXT,
    revoked_at INTEGER,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
) STRICT;
