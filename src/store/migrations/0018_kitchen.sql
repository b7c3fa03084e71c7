-- When `kitchen_status` last changed.
ALTER TABLE order_item ADD COLUMN kitchen_status_at INTEGER;

-- On its screen, tickets turn amber after `warn_minutes` and red after
-- `late_minutes`.
ALTER TABLE station ADD COLUMN warn_minutes INTEGER NOT NULL DEFAULT 8 CHECK (warn_minutes BETWEEN 1 AND 240);
ALTER TABLE station ADD COLUMN late_minutes INTEGER NOT NULL DEFAULT 15 CHECK (late_minutes BETWEEN 1 AND 240);

-- Everything sent before screens existed was handled on paper.
UPDATE order_item
SET kitchen_status = 'ready', kitchen_status_at = sent_at
WHERE sent_at IS NOT NULL;

CREATE INDEX order_item_kitchen ON order_item (sent_at) WHERE sent_at IS NOT NULL;
