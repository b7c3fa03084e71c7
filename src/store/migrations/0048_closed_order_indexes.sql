-- The sales indexes of orders serve reads of closed orders alone: by closing time (a period's
-- paid and voided orders) and by the shift that closed them (an X or Z report), and an order
-- has a closing time and a shift only once it is paid, voided or merged. Kept for those orders
-- alone, an order's creation writes neither of them and its payment adds it to each once
-- instead of moving it from where open orders are kept. Every read that uses them names a
-- closing time range or a shift, so the same reads use them as before.
DROP INDEX orders_sold;
CREATE INDEX orders_sold ON orders (status, closed_at, id, staff_id, subtotal_cents,
                                    discount_cents, tax_cents, total_cents)
    WHERE closed_at IS NOT NULL;
DROP INDEX orders_shift_sold;
CREATE INDEX orders_shift_sold ON orders (shift_id, status, closed_at, id, staff_id,
                                          subtotal_cents, discount_cents, tax_cents, total_cents)
    WHERE shift_id IS NOT NULL;
