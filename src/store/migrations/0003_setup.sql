-- The restaurant this hub serves. Exactly one row (enforced by `singleton`).
CREATE TABLE location (
    id TEXT PRIMARY KEY,
    singleton INTEGER NOT NULL DEFAULT 1 UNIQUE CHECK (singleton = 1),
    name TEXT NOT NULL,
    currency TEXT NOT NULL,
    currency_digits INTEGER NOT NULL CHECK (currency_digits BETWEEN 0 AND 3),
    timezone TEXT NOT NULL,
    locale TEXT NOT NULL,
    tax_inclusive INTEGER NOT NULL CHECK (tax_inclusive IN (0, 1)),
    created_at INTEGER NOT NULL
) STRICT;

-- Tax rates in basis points (1600 = 16 %). Archived, never deleted.
CREATE TABLE tax_rate (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    rate_bp INTEGER NOT NULL CHECK (rate_bp BETWEEN 0 AND 10000),
    is_default INTEGER NOT NULL DEFAULT 0 CHECK (is_default IN (0, 1)),
    sort INTEGER NOT NULL DEFAULT 0,
    archived_at INTEGER,
    created_at INTEGER NOT NULL
) STRICT;

-- At most one live default rate.
CREATE UNIQUE INDEX tax_rate_one_default ON tax_rate (is_default)
    WHERE is_default = 1 AND archived_at IS NULL;

-- People who sign in on the shared devices. The PIN is kept only as its
-- Argon2 PHC string. Archived, never deleted.
CREATE TABLE staff (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    pin_hash TEXT NOT NULL,
    role TEXT NOT NULL CHECK (role IN ('owner', 'manager', 'cashier', 'waiter', 'kitchen')),
    active INTEGER NOT NULL DEFAULT 1 CHECK (active IN (0, 1)),
    archived_at INTEGER,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
) STRICT;
