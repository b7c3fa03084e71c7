-- Stored answers are kept for a replay window only: the hub removes the oldest rows in small
-- batches, which this index finds without reading the table. Answers are stored deflated once
-- `deflated` is 1; rows written before it hold their body as sent.
CREATE INDEX idempotency_created ON idempotency (created_at);
ALTER TABLE idempotency ADD COLUMN deflated INTEGER NOT NULL DEFAULT 0;
