-- An order's overall progress on the station screens, for registers. Only
-- orders with something sent and not voided appear: `ready` when every such
-- item is ready, `new` when every such item is new, else `preparing`.
CREATE VIEW order_kitchen_status AS
SELECT order_id,
       CASE
           WHEN COUNT(*) = SUM(kitchen_status IS 'ready') THEN 'ready'
           WHEN COUNT(*) = SUM(kitchen_status IS 'new') THEN 'new'
           ELSE 'preparing'
       END AS kitchen_status
FROM order_item
WHERE sent_at IS NOT NULL AND voided_at IS NULL
GROUP BY order_id;
