// Unsent tickets kept in this device's storage, one per table, order or takeaway, so a reload,
// a crash or a tap elsewhere never drops what was rung up. Pure storage, no DOM.
import { newLine, copyLine } from "./order_lines.js";

const PREFIX = "kelpo.draft.";

// The draft's key for the order screen's place: an order by its id, else a table, else the
// takeaway being rung up.
export function draftKey({ orderId = null, tableId = null }) {
  return PREFIX + (orderId ? `order.${orderId}` : tableId ? `table.${tableId}` : "takeaway");
}

// {lines, notes, customer, covers} or null. A draft that cannot be read is dropped.
export function readDraft(key) {
  const text = localStorage.getItem(key);
  if (!text) return null;
  try {
    const draft = JSON.parse(text);
    return { ...draft, lines: (draft.lines || []).map((l) => ({ ...newLine(l), itemId: l.itemId || null })) };
  } catch {
    localStorage.removeItem(key);
    return null;
  }
}

// Keeps the unsent lines and the typed details; a ticket with nothing unsent leaves no draft.
export function writeDraft(key, { lines, notes, customer, covers }) {
  const unsent = lines.filter((l) => !l.sent && !l.voided).map(copyLine);
  if (!unsent.length && !notes && !customer) return dropDraft(key);
  localStorage.setItem(key, JSON.stringify({ lines: unsent, notes, customer, covers, savedAt: Date.now() }));
}

export function dropDraft(key) {
  localStorage.removeItem(key);
}

// Moves a draft to another key (a new table's ticket that became an order).
export function moveDraft(from, to) {
  const text = localStorage.getItem(from);
  localStorage.removeItem(from);
  if (text) localStorage.setItem(to, text);
}

// The guests' unsent dishes on a table's tablet, kept per table as the register keeps its
// tickets: {lines, covers, note} or null. Lines are the plain cart lines the hub is sent.
const guestKey = (tableId) => `${PREFIX}guests.${tableId}`;

export function readGuestDraft(tableId) {
  const text = localStorage.getItem(guestKey(tableId));
  if (!text) return null;
  try {
    const draft = JSON.parse(text);
    return Array.isArray(draft.lines) ? draft : null;
  } catch {
    localStorage.removeItem(guestKey(tableId));
    return null;
  }
}

// Nothing ordered and no note leaves no draft.
export function writeGuestDraft(tableId, { lines, covers, note }) {
  if (!lines.length && !note) return localStorage.removeItem(guestKey(tableId));
  localStorage.setItem(guestKey(tableId), JSON.stringify({ lines, covers, note, savedAt: Date.now() }));
}
