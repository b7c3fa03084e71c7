-- Who created an order under its idempotency key (a device id, or "local" for the hub's own
-- interface): a repeated key replays the order only to that caller.
ALTER TABLE orders ADD COLUMN idempotency_caller TEXT;
