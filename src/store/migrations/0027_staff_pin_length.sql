-- How many digits the PIN has, so the lock screen shows that many dots and
-- signs in on the last digit. NULL until known.
ALTER TABLE staff ADD COLUMN pin_length INTEGER CHECK (pin_length IS NULL OR pin_length BETWEEN 4 AND 6);
