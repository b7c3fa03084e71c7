-- Stored answers of POST requests, by their caller and Idempotency-Key. A row is
-- in flight while `status` is NULL and answered once it is set; answered rows are
-- never deleted, so a key stays bound to its first request. The caller (a device
-- id, or "local" for the hub's own interface) is part of the key, so one device
-- can never replay an answer stored for another.
CREATE TABLE idempotency (
    caller TEXT NOT NULL,
    key TEXT NOT NULL,
    method TEXT NOT NULL,
    path TEXT NOT NULL,
    request_hash TEXT NOT NULL,
    status INTEGER,
    body BLOB,
    created_at INTEGER NOT NULL,
    PRIMARY KEY (caller, key)
) STRICT;
