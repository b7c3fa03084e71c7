-- Rebuild `printer` under the same name so that its kind may be 'bluetooth';
-- SQLite cannot change a CHECK in place.
--
-- Foreign keys are on while migrations run and cannot be switched off inside
-- the migration's transaction, so dropping `printer` runs an implicit DELETE
-- of its rows. The rows of `station_printer` and `category_printer` then point
-- at no printer until the rows are back; deferring the foreign keys moves that
-- check to the commit. An ON DELETE action of a referencing table would still
-- fire at the drop and change or lose its rows. No table that references
-- `printer` has one; the guard below stops the migration before the drop if a
-- database says otherwise, and after the copy it fails the migration, naming
-- the cause, when the rebuild left more dangling references to or from
-- `printer` than there were before (the deferred check at the commit would
-- only report a failed commit). It counts against the state before the
-- rebuild so that damage the migration did not cause does not block it.
PRAGMA defer_foreign_keys = ON;

CREATE TEMP TABLE printer_rebuild_guard (
    delete_actions INTEGER NOT NULL
        CONSTRAINT printer_references_have_delete_actions CHECK (delete_actions = 0),
    dangling_before INTEGER NOT NULL,
    dangling_after INTEGER,
    CONSTRAINT printer_rebuild_left_dangling_references
        CHECK (dangling_after IS NULL OR dangling_after <= dangling_before)
);

INSERT INTO printer_rebuild_guard (delete_actions, dangling_before)
SELECT (SELECT COUNT(*)
        FROM sqlite_schema s, pragma_foreign_key_list(s.name) f
        WHERE s.type = 'table'
          AND f."table" = 'printer' COLLATE NOCASE
          AND f.on_delete <> 'NO ACTION'),
       (SELECT COUNT(*) FROM pragma_foreign_key_check
        WHERE "table" = 'printer' OR parent = 'printer');

CREATE TEMP TABLE printer_backup AS SELECT * FROM printer;

DROP TABLE printer;

-- ESC/POS printers, reached over the network, through a device file or by
-- Bluetooth Low Energy. Archived, never deleted.
CREATE TABLE printer (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    kind TEXT NOT NULL CHECK (kind IN ('network', 'device', 'bluetooth')),
    address TEXT NOT NULL,
    paper_mm INTEGER NOT NULL DEFAULT 80 CHECK (paper_mm IN (58, 80)),
    is_receipt INTEGER NOT NULL DEFAULT 0 CHECK (is_receipt IN (0, 1)),
    opens_drawer INTEGER NOT NULL DEFAULT 0 CHECK (opens_drawer IN (0, 1)),
    archived_at INTEGER,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
) STRICT;

INSERT INTO printer (id, name, kind, address, paper_mm, is_receipt, opens_drawer,
                     archived_at, created_at, updated_at)
SELECT id, name, kind, address, paper_mm, is_receipt, opens_drawer,
       archived_at, created_at, updated_at
FROM printer_backup;

DROP TABLE printer_backup;

UPDATE printer_rebuild_guard
SET dangling_after = (SELECT COUNT(*) FROM pragma_foreign_key_check
                      WHERE "table" = 'printer' OR parent = 'printer');

DROP TABLE printer_rebuild_guard;
