-- The events that carry a whole order (some 2 KB each, four or more per order, most of the log)
-- keep their payload as a zlib stream here, with `payload` left as the JSON null; every other
-- row, and every row written before, keeps `payload` as its JSON text and this column NULL.
ALTER TABLE event ADD COLUMN payload_deflated BLOB;
