-- The work area the person works in; their register also shows that
-- station's screen. NULL = no work area.
ALTER TABLE staff ADD COLUMN station_id TEXT REFERENCES station (id);
