-- Stored answers are kept deflated once `deflated` is 1; rows written before it hold their body
-- as sent.
ALTER TABLE idempotency ADD COLUMN deflated INTEGER NOT NULL DEFAULT 0;
