-- Plugins built into the hub: whether the owner turned each on, and its
-- settings document.
CREATE TABLE plugin (
    id TEXT PRIMARY KEY,
    enabled INTEGER NOT NULL DEFAULT 0,
    settings TEXT NOT NULL DEFAULT '{}',
    installed_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);

-- Each plugin reads the event log at its own pace: everything after `last_seq`.
CREATE TABLE plugin_cursor (
    plugin_id TEXT PRIMARY KEY REFERENCES plugin (id),
    last_seq INTEGER NOT NULL
);

-- A plugin's private storage (tokens, sync state). Never put in events.
CREATE TABLE plugin_kv (
    plugin_id TEXT NOT NULL REFERENCES plugin (id),
    key TEXT NOT NULL,
    value TEXT NOT NULL,
    PRIMARY KEY (plugin_id, key)
);
