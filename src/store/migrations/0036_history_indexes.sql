-- Reads whose cost should follow what they return, not the length of the history: the orders
-- list by status and time, the sales report's paid and voided orders by closing time, and its
-- payments, refunds and voided lines by time.
CREATE INDEX orders_status_created ON orders (status, created_at);
CREATE INDEX orders_status_closed ON orders (status, closed_at);
CREATE INDEX payment_created ON payment (created_at);
CREATE INDEX refund_created ON refund (created_at);
CREATE INDEX order_item_voided ON order_item (voided_at) WHERE voided_at IS NOT NULL;
