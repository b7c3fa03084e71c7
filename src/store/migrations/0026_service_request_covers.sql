-- How many people an order request is for, if the guest said.
ALTER TABLE service_request ADD COLUMN covers INTEGER CHECK (covers IS NULL OR covers BETWEEN 1 AND 50);
