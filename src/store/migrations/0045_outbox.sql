-- Work a request committed before its answer: the answer as it stood at that commit, kept
-- until the request's answer is stored (a retry after a stop in between answers it, completed
-- with the outcome of its print jobs, instead of running the request again).
CREATE TABLE committed_answer (
    caller TEXT NOT NULL,
    key TEXT NOT NULL,
    status INTEGER NOT NULL,
    body BLOB NOT NULL,
    created_at INTEGER NOT NULL,
    PRIMARY KEY (caller, key)
) STRICT;

-- The print jobs such a request owes (kitchen and bar tickets, receipts, bills, drawer pulses),
-- written in the same commit with their printer and bytes, and their outcome once run.
-- `unattended_bytes` is a receipt without the drawer pulse its bytes carry, printed when nobody
-- asked for the drawer (at start). A job of a request without a key has no caller.
CREATE TABLE outbox (
    id INTEGER PRIMARY KEY,
    caller TEXT,
    key TEXT,
    kind TEXT NOT NULL CHECK (kind IN ('ticket', 'receipt', 'bill', 'drawer')),
    printer_id TEXT NOT NULL,
    printer_name TEXT NOT NULL,
    printer_kind TEXT NOT NULL,
    printer_address TEXT NOT NULL,
    bytes BLOB NOT NULL,
    unattended_bytes BLOB,
    state TEXT NOT NULL DEFAULT 'owed' CHECK (state IN ('owed', 'done', 'failed', 'dropped')),
    error_code TEXT,
    error_message TEXT,
    created_at INTEGER NOT NULL,
    finished_at INTEGER
) STRICT;
CREATE INDEX outbox_of_request ON outbox (caller, key);
CREATE INDEX outbox_owed ON outbox (id) WHERE state = 'owed';
