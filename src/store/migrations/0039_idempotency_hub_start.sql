-- The hub start (an id made once per process) whose attempt holds a claim in flight. A claim of
-- an earlier start can have no attempt still running, so a retry takes it over at once instead
-- of waiting for it to grow old; rows written before this column hold NULL, an earlier start's.
ALTER TABLE idempotency ADD COLUMN hub_start TEXT;
