-- Ingredient categories, managed as a list. Archived, never deleted.
CREATE TABLE ingredient_category (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    color TEXT NOT NULL,
    sort INTEGER NOT NULL DEFAULT 0,
    archived_at INTEGER,
    created_at INTEGER NOT NULL
) STRICT;

-- One category per distinct free-text category of the ingredients, compared
-- in lower case after trimming. A group is named by the smallest of its
-- trimmed texts in byte order (a capitalised form wins over an all-lower-case
-- one), numbered from 0 by that name ignoring case for its sort, and coloured
-- from the seven-colour palette by that number.
--
-- created_at is the migration's moment in Unix ms, the integer part of
-- unixepoch('subsec') * 1000. unixepoch() is newer than the SQLite this
-- program is built with (3.40), so the same moment is taken from
-- julianday('now'), which holds whole milliseconds: the Unix epoch is Julian
-- day 2440587.5 and a day has 86400000 ms; ROUND removes the floating-point
-- error of the product. 'now' is fixed for the whole statement, so every
-- category gets the same time.
INSERT INTO ingredient_category (id, name, color, sort, created_at)
SELECT lower(hex(randomblob(16))),
       name,
       CASE n % 7
           WHEN 0 THEN '#e8452c'
           WHEN 1 THEN '#f59e0b'
           WHEN 2 THEN '#84cc16'
           WHEN 3 THEN '#10b981'
           WHEN 4 THEN '#06b6d4'
           WHEN 5 THEN '#6366f1'
           ELSE '#d946ef'
       END,
       n,
       CAST(ROUND((julianday('now') - 2440587.5) * 86400000) AS INTEGER)
FROM (
    SELECT name, ROW_NUMBER() OVER (ORDER BY name COLLATE NOCASE) - 1 AS n
    FROM (
        SELECT MIN(trim(category)) AS name
        FROM ingredient
        WHERE category IS NOT NULL AND trim(category) <> ''
        GROUP BY lower(trim(category))
    )
)
ORDER BY n;

ALTER TABLE ingredient ADD COLUMN category_id TEXT REFERENCES ingredient_category (id);

UPDATE ingredient
SET category_id = (
    SELECT c.id FROM ingredient_category c
    WHERE lower(c.name) = lower(trim(ingredient.category))
)
WHERE category IS NOT NULL AND trim(category) <> '';

ALTER TABLE ingredient DROP COLUMN category;
