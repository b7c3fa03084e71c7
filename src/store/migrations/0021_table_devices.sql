-- Rebuild `device` so that its kind may be 'table' (a guest tablet bound to a
-- table); SQLite cannot change a CHECK in place. The new table is filled by a
-- plain copy and takes the old one's name.
--
-- Foreign keys are on while migrations run, so dropping the old `device` runs
-- an implicit DELETE of its rows. No table references `device`: nothing
-- dangles and no ON DELETE action can fire. The guard below stops the
-- migration before the drop if a database says otherwise, and after the copy
-- it fails the migration, naming the cause, when the rebuild left more
-- dangling references to or from `device` than there were before.
CREATE TEMP TABLE device_rebuild_guard (
    delete_actions INTEGER NOT NULL
        CONSTRAINT device_references_have_delete_actions CHECK (delete_actions = 0),
    dangling_before INTEGER NOT NULL,
    dangling_after INTEGER,
    CONSTRAINT device_rebuild_left_dangling_references
        CHECK (dangling_after IS NULL OR dangling_after <= dangling_before)
);

INSERT INTO device_rebuild_guard (delete_actions, dangling_before)
SELECT (SELECT COUNT(*)
        FROM sqlite_schema s, pragma_foreign_key_list(s.name) f
        WHERE s.type = 'table'
          AND f."table" = 'device' COLLATE NOCASE
          AND f.on_delete <> 'NO ACTION'),
       (SELECT COUNT(*) FROM pragma_foreign_key_check
        WHERE "table" = 'device' OR parent = 'device');

-- Devices paired with the hub. Only the SHA-256 of the device token is kept.
-- Revoked, never deleted. `table_id`: the table a guest tablet belongs to.
CREATE TABLE device_new (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    kind TEXT NOT NULL CHECK (kind IN ('register', 'kds', 'mobile', 'table')),
    token_hash TEXT NOT NULL UNIQUE,
    paired_by TEXT REFERENCES staff (id),
    last_seen_at INTEGER,
    last_ip TEXT,
    revoked_at INTEGER,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    table_id TEXT REFERENCES dining_table (id),
    CHECK (table_id IS NULL OR kind = 'table')
) STRICT;

INSERT INTO device_new (id, name, kind, token_hash, paired_by, last_seen_at, last_ip,
                        revoked_at, created_at, updated_at)
SELECT id, name, kind, token_hash, paired_by, last_seen_at, last_ip,
       revoked_at, created_at, updated_at
FROM device;

DROP TABLE device;

ALTER TABLE device_new RENAME TO device;

UPDATE device_rebuild_guard
SET dangling_after = (SELECT COUNT(*) FROM pragma_foreign_key_check
                      WHERE "table" = 'device' OR parent = 'device');

DROP TABLE device_rebuild_guard;
