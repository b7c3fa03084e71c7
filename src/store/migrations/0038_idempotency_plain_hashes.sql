-- Rows written before request hashes were keyed hold a body's plain SHA-256 (64 hex characters);
-- the hub keys them when it starts. This index holds only those rows, so that start-up pass
-- reads what is left to key, not every stored answer of a year's history.
CREATE INDEX idempotency_plain_hash ON idempotency (caller, key, request_hash)
    WHERE length(request_hash) = 64;
