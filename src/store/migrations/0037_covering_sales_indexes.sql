-- The sales report over a long period reads every paid order, its lines and its payments in the
-- period. Indexes that hold the columns the report reads let it walk three index ranges instead
-- of looking each row up in its table, so its cost follows the period and not the pages of a
-- year of history. Each replaces an index it begins with.
CREATE INDEX orders_sold ON orders (status, closed_at, id, staff_id, subtotal_cents,
                                    discount_cents, tax_cents, total_cents);
DROP INDEX orders_status_closed;
CREATE INDEX order_item_sold ON order_item (order_id, voided_at, sort, product_id, name_snapshot,
                                            quantity, subtotal_cents, discount_cents, tax_cents);
CREATE INDEX payment_taken ON payment (created_at, method, amount_cents, tip_cents);
DROP INDEX payment_created;
