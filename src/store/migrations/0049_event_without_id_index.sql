-- An event is found by its sequence alone; its id, made fresh for every event, is never looked
-- up, yet the unique constraint on it kept an index that every change wrote one more page of to
-- the log. SQLite cannot drop such a constraint in place, so the table is rebuilt without it:
-- the same columns in the same order, every row copied with its sequence, and the counter the
-- next event takes its number from carried over as it stood (it can be past the last row, as a
-- restore leaves it). No table references `event`.
CREATE TABLE event_rebuilt (
    seq        INTEGER PRIMARY KEY AUTOINCREMENT,
    id         TEXT NOT NULL,
    type       TEXT NOT NULL,
    entity     TEXT NOT NULL,
    entity_id  TEXT NOT NULL,
    payload    TEXT NOT NULL CHECK (json_valid(payload)),
    device_id  TEXT,
    staff_id   TEXT,
    created_at INTEGER NOT NULL,
    payload_deflated BLOB
) STRICT;

INSERT INTO event_rebuilt (seq, id, type, entity, entity_id, payload, device_id, staff_id,
                           created_at, payload_deflated)
SELECT seq, id, type, entity, entity_id, payload, device_id, staff_id, created_at,
       payload_deflated
  FROM event ORDER BY seq;

DELETE FROM sqlite_sequence WHERE name = 'event_rebuilt';
INSERT INTO sqlite_sequence (name, seq)
SELECT 'event_rebuilt', seq FROM sqlite_sequence WHERE name = 'event';

DROP TABLE event;
ALTER TABLE event_rebuilt RENAME TO event;
