-- When an order placed ahead must be ready; NULL = now.
ALTER TABLE orders ADD COLUMN scheduled_for INTEGER;

-- The restaurant's preparation time, from the service's storefront settings.
ALTER TABLE plugin_kelpo_online_order ADD COLUMN prep_minutes INTEGER NOT NULL DEFAULT 20;
-- When an accepted pre-order goes to the kitchen: `ready_at` minus the
-- preparation time, or the acceptance time without `ready_at`.
ALTER TABLE plugin_kelpo_online_order ADD COLUMN kitchen_at INTEGER;
-- When its register order was sent to the kitchen.
ALTER TABLE plugin_kelpo_online_order ADD COLUMN kitchen_sent_at INTEGER;

-- Accepted pre-orders that are due in the kitchen.
CREATE INDEX plugin_kelpo_online_order_kitchen ON plugin_kelpo_online_order (kitchen_at)
    WHERE kitchen_sent_at IS NULL;
