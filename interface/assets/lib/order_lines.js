// The register's order lines between the hub's order and the ticket on screen: a line read from
// an order item, the line sent back when saving, the cart line a quote prices, and what a line
// costs after its discount. Pure functions, no DOM.

let nextKey = 1;

// A ticket line from a cart line the register made (not saved yet).
export function newLine(cart, view = null) {
  return { key: nextKey++, itemId: null, sent: false, paid: false, voided: false, kitchenStatus: null, ...copyCart(cart), view };
}

// A ticket line from a saved order item.
export function lineFromItem(item) {
  return {
    key: nextKey++,
    itemId: item.id,
    productId: item.productId,
    quantity: item.quantity,
    sizeId: item.sizeId || null,
    options: (item.options || []).map((o) => ({ ...o })),
    ingredients: (item.changes || []).map((c) => ({ ...c })),
    notes: item.notes || null,
    sent: Boolean(item.sentAt),
    paid: Boolean(item.paid),
    voided: Boolean(item.voidedAt),
    kitchenStatus: item.kitchenStatus || null,
    view: item,
  };
}

function copyCart(cart) {
  return {
    productId: cart.productId,
    quantity: cart.quantity,
    sizeId: cart.sizeId || null,
    options: cart.options ? cart.options.map((o) => ({ ...o })) : null,
    ingredients: (cart.ingredients || []).map((c) => ({ ...c })),
    notes: cart.notes || null,
  };
}

// What a ticket line is without its screen state: its dish and the item it stands for.
export function copyLine(line) {
  return { ...copyCart(line), itemId: line.itemId || null };
}

// The cart line of a ticket line, for a quote. No `options` member means the recipe's defaults.
export function cartLine(line) {
  const out = { productId: line.productId, quantity: line.quantity, ingredients: line.ingredients || [] };
  if (line.sizeId) out.sizeId = line.sizeId;
  if (line.options) out.options = line.options;
  if (line.notes) out.notes = line.notes;
  return out;
}

// The line of a save (POST/PUT /orders): the cart line, naming the item it stands for.
export function saveLine(line) {
  const out = cartLine(line);
  if (line.itemId) out.itemId = line.itemId;
  return out;
}

// Whether two lines are the same dish, so a second tap adds to the quantity instead. Picks and
// changes count in any order, as the dialog may list them in the order they were tapped.
export function sameDish(a, b) {
  const picks = (l) => (l.options ? l.options.map((o) => `${o.lineId}${o.extra ? "+" : ""}`).sort() : null);
  const changes = (l) => (l.ingredients || []).map((c) => `${c.ingredientId}:${c.change}`).sort();
  const key = (l) => JSON.stringify([l.productId, l.sizeId || null, picks(l), changes(l), l.notes || null]);
  return key(a) === key(b);
}

// What a saved item still costs: its subtotal less its discount, plus tax when prices exclude it.
export function itemDue(item, taxInclusive) {
  return item.subtotalCents - (item.discountCents || 0) + (taxInclusive ? 0 : item.taxCents || 0);
}
