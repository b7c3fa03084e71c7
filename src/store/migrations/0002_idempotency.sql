-- Stored answers of POST requests, by their Idempotency-Key. A row is in
-- flight while `status` is NULL and answered once it is set; answered rows are
-- never deleted, so a key stays bound to its first request.
CREATE TABLE idempotency (
    key TEXT PRIMARY KEY,
    method TEXT NOT NULL,
    path TEXT NOT NULL,
    request_hash TEXT NOT NULL,
    status INTEGER,
    body BLOB,
    created_at INTEGER NOT NULL
) STRICT;
