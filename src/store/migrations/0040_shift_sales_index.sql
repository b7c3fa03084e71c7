-- The X and Z reports read the paid and voided orders of one shift. An index led by the shift
-- and holding the columns the report reads lets it walk that shift's rows alone, in closing
-- order, so its cost follows the shift and not every paid order of the history. It replaces the
-- shift's plain index, which it begins with.
CREATE INDEX orders_shift_sold ON orders (shift_id, status, closed_at, id, staff_id,
                                          subtotal_cents, discount_cents, tax_cents, total_cents);
DROP INDEX orders_shift;
