// Kitchen tickets that did not print, kept in this device's storage per order, so the lines and
// the table's tile say so after the toast is gone and after a reload: the hub answers a send's
// print failures once and keeps no trace of them on the order. A sent line is never sent again,
// so its mark lasts until staff say they told the work area in person (the mark then reads as
// handled), or the order is paid or closed. Pure storage, no DOM.

const PREFIX = "kelpo.unprinted.";

// The printer that takes the lines of a work area without printers, as the hub picks it: the one
// marked for receipts, else the only printer.
function receiptPrinter(printers) {
  return printers.find((p) => p.isReceipt) || (printers.length === 1 ? printers[0] : null);
}

// Adds the lines of `sent` (a send's answer: {order, sentItemIds, printErrors}) that lost their
// ticket, each with its work area's name, to the order's marks; the lines of earlier sends keep
// theirs. `stations` are the work areas with their `printerIds`, `printers` the live printers.
export function keepUnprinted(sent, stations = [], printers = []) {
  const { order } = sent;
  const failed = new Set((sent.printErrors || []).map((f) => f.printerId));
  const areas = new Map((stations || []).map((s) => [s.id, s]));
  const fallback = receiptPrinter(printers || []);
  const sentNow = new Set(sent.sentItemIds || []);
  const kept = readMark(order.id);
  const items = { ...kept.items };
  for (const item of order.items) {
    if (!sentNow.has(item.id)) continue;
    const area = areas.get(item.stationId);
    const targets = area && area.printerIds && area.printerIds.length ? area.printerIds : fallback ? [fallback.id] : [];
    if (targets.some((id) => failed.has(id))) items[item.id] = area ? area.name : fallback.name;
  }
  if (!Object.keys(items).length) return;
  localStorage.setItem(PREFIX + order.id, JSON.stringify({ tableId: order.tableId || null, items, handled: kept.handled.filter((id) => !sentNow.has(id)) }));
}

// The stored mark of `orderId`: {items: {itemId: work area's name}, handled: [itemId]}.
function readMark(orderId) {
  const none = { items: {}, handled: [] };
  const text = orderId ? localStorage.getItem(PREFIX + orderId) : null;
  if (!text) return none;
  try {
    const mark = JSON.parse(text);
    return { items: mark.items || {}, handled: mark.handled || [] };
  } catch {
    localStorage.removeItem(PREFIX + orderId);
    return none;
  }
}

function itemsWhere(orderId, wantHandled) {
  const { items, handled } = readMark(orderId);
  const told = new Set(handled);
  return Object.fromEntries(Object.entries(items).filter(([id]) => told.has(id) === wantHandled));
}

// {itemId: work area's name} of the lines of `orderId` whose ticket did not print and whose work
// area nobody has told yet.
export function unprintedItems(orderId) {
  return itemsWhere(orderId, false);
}

// The same for the lines whose work area staff have told in person.
export function handledItems(orderId) {
  return itemsWhere(orderId, true);
}

// The work areas of `orderId` still waiting to be told of a ticket, each once, in the lines' order.
export function unprintedAreas(orderId) {
  return [...new Set(Object.values(unprintedItems(orderId)))];
}

// Staff told `area` in person of the lines of `orderId` it did not get on paper.
export function markUnprintedHandled(orderId, area) {
  const mark = readMark(orderId);
  const told = new Set(mark.handled);
  for (const [id, name] of Object.entries(mark.items)) if (name === area) told.add(id);
  const text = JSON.parse(localStorage.getItem(PREFIX + orderId) || "{}");
  localStorage.setItem(PREFIX + orderId, JSON.stringify({ ...text, items: mark.items, handled: [...told] }));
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
