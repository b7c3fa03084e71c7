-- The sales report over a long period counts the lines voided in it and sums the refunds taken
-- in it, looking each up in its table from an index of times alone. Indexes that also hold what
-- the report reads let it walk their ranges alone. Each replaces the index it begins with.
CREATE INDEX order_item_voided_sums ON order_item (voided_at, subtotal_cents)
  WHERE voided_at IS NOT NULL;
DROP INDEX order_item_voided;
CREATE INDEX refund_taken ON refund (created_at, payment_id, amount_cents);
DROP INDEX refund_created;
