-- Binds each staff session to where it was opened: the paired device (NULL: the hub's own
-- interface), so a token copied to another device is refused; and marks the sessions of
-- work-area windows, which may only use the station screen.
ALTER TABLE staff_session ADD COLUMN device_id TEXT;
ALTER TABLE staff_session ADD COLUMN screen INTEGER NOT NULL DEFAULT 0 CHECK (screen IN (0, 1));
