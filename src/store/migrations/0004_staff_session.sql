-- Signed-in staff. Only the SHA-256 of the session token is kept; a session
-- is usable while `expires_at` lies ahead and `revoked_at` is NULL.
CREATE TABLE staff_session (
    id TEXT PRIMARY KEY,
    token_hash TEXT NOT NULL UNIQUE,
    staff_id TEXT NOT NULL REFERENCES staff (id),
    created_at INTEGER NOT NULL,
    expires_at INTEGER NOT NULL,
    revoked_at INTEGER
) STRICT;

CREATE INDEX staff_session_staff ON staff_session (staff_id);
