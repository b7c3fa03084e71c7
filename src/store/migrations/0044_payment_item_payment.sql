-- A payment's lines are read by the payment: an order's payments with their lines, one payment's
-- lines. Without this index every such read walks every line ever paid by item.
CREATE INDEX payment_item_payment ON payment_item (payment_id);
