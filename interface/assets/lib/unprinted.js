// Kitchen tickets that did not print, kept in this device's storage per order, so the lines and
// the table's tile say so after the toast is gone and after a reload: the hub answers a send's
// print failures once and keeps no trace of them on the order. A mark lasts until the order is
// sent again (that send's outcome replaces it), paid or closed. Pure storage, no DOM.

const PREFIX = "kelpo.unprinted.";

// The printer that takes the lines of a work area without printers, as the hub picks it: the one
// marked for receipts, else the only printer.
function receiptPrinter(printers) {
  return printers.find((p) => p.isReceipt) || (printers.length === 1 ? printers[0] : null);
}

// Keeps which lines of `sent` (a send's answer: {order, sentItemIds, printErrors}) lost their
// ticket, each with its work area's name; a send that printed everything leaves no mark.
// `stations` are the work areas with their `printerIds`, `printers` the live printers.
export function keepUnprinted(sent, stations = [], printers = []) {
  const { order } = sent;
  const failed = new Set((sent.printErrors || []).map((f) => f.printerId));
  const areas = new Map((stations || []).map((s) => [s.id, s]));
  const fallback = receiptPrinter(printers || []);
  const sentNow = new Set(sent.sentItemIds || []);
  const items = {};
  for (const item of order.items) {
    if (!sentNow.has(item.id)) continue;
    const area = areas.get(item.stationId);
    const targets = area && area.printerIds && area.printerIds.length ? area.printerIds : fallback ? [fallback.id] : [];
    if (targets.some((id) => failed.has(id))) items[item.id] = area ? area.name : fallback.name;
  }
  if (!Object.keys(items).length) return forgetUnprinted(order.id);
  localStorage.setItem(PREFIX + order.id, JSON.stringify({ tableId: order.tableId || null, items }));
}

// {itemId: work area's name} of the lines of `orderId` whose ticket did not print.
export function unprintedItems(orderId) {
  if (!orderId) return {};
  const text = localStorage.getItem(PREFIX + orderId);
  if (!text) return {};
  try {
    return JSON.parse(text).items || {};
  } catch {
    localStorage.removeItem(PREFIX + orderId);
    return {};
  }
}

// The work areas of `orderId` that did not get a ticket, each once, in the lines' order.
export function unprintedAreas(orderId) {
  return [...new Set(Object.values(unprintedItems(orderId)))];
}

export function forgetUnprinted(orderId) {
  localStorage.removeItem(PREFIX + orderId);
}

// Drops the marks of tables whose order is no longer the open one there (paid, voided or closed
// on any device); `tables` are the floor's, with their `openOrderId`.
export function forgetClosedAtTables(tables) {
  const open = new Map(tables.map((t) => [t.id, t.openOrderId || null]));
  const keys = [];
  for (let i = 0; i < localStorage.length; i++) keys.push(localStorage.key(i));
  for (const key of keys) {
    if (!key.startsWith(PREFIX)) continue;
    const orderId = key.slice(PREFIX.length);
    let tableId = null;
    try {
      tableId = JSON.parse(localStorage.getItem(key)).tableId;
    } catch {
      localStorage.removeItem(key);
      continue;
    }
    if (tableId && open.has(tableId) && open.get(tableId) !== orderId) localStorage.removeItem(key);
  }
}
