-- Every order's creation writes its lines, and every step changes its order's status: each index
-- on those columns is one more page the step writes to the log. Two of them begin another index
-- that serves every read they served: the orders by status (orders_status_created and
-- orders_sold begin with the status) and an order's lines (order_item_sold begins with the
-- order).
DROP INDEX orders_status;
DROP INDEX order_item_order;
