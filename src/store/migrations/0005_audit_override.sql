-- Who did what, and which manager approved it. Append-only: rows are written
-- in the transaction of the change they describe and never updated or deleted.
CREATE TABLE audit_log (
    id TEXT PRIMARY KEY,
    action TEXT NOT NULL,
    staff_id TEXT REFERENCES staff (id),
    approved_by TEXT REFERENCES staff (id),
    entity TEXT,
    entity_id TEXT,
    details TEXT NOT NULL DEFAULT '{}' CHECK (json_valid(details)),
    created_at INTEGER NOT NULL
) STRICT;

CREATE INDEX audit_log_created ON audit_log (created_at);

-- A manager's one-time approval of one permission for one requesting person.
-- Only the SHA-256 of the token is kept; rows are never deleted.
CREATE TABLE override_token (
    token_hash TEXT PRIMARY KEY,
    permission TEXT NOT NULL,
    approver_id TEXT NOT NULL REFERENCES staff (id),
    requested_by TEXT NOT NULL REFERENCES staff (id),
    expires_at INTEGER NOT NULL,
    used_at INTEGER
) STRICT;
