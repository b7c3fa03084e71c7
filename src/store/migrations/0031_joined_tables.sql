-- The host table this table is pushed against to seat one party; NULL = not
-- joined. Joins are one level deep, and the party's single order lives on the
-- host.
ALTER TABLE dining_table ADD COLUMN joined_to TEXT REFERENCES dining_table (id);

CREATE INDEX dining_table_joined_to ON dining_table (joined_to);
