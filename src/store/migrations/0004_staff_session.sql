-- Signed-in staff. Only the SHA-256 of the session token is kept; a session
-- is usable while `expires_at` lies ahead and `revoked_at` is NULL.
-- `device_id` is the paired device the session was opened on (NULL: the hub's
-- own interface), so a token copied to another device is refused; `screen`
-- marks the sessions of work-area windows, which may only use the station screen.
CREATE TABLE staff_session (
    id TEXT PRIMARY KEY,
    token_hash TEXT NOT NULL UNIQUE,
    staff_id TEXT NOT NULL REFERENCES staff (id),
    created_at INTEGER NOT NULL,
    expires_at INTEGER NOT NULL,
    revoked_at INTEGER,
    device_id TEXT,
    screen INTEGER NOT NULL DEFAULT 0 CHECK (screen IN (0, 1))
) STRICT;

CREATE INDEX staff_session_staff ON staff_session (staff_id);
