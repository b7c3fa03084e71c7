// A new ticket as the pay dialog reads an order, made from the cart's quote: opening "Cobrar"
// saves nothing, so a dialog closed unpaid leaves no open order behind; the order is made at the
// first payment taken. Its items are named by their position until then.
export function unsavedOrder(quote) {
  return {
    id: null,
    number: null,
    status: "open",
    taxInclusive: quote.taxInclusive,
    totalCents: quote.totalCents,
    balanceCents: quote.totalCents,
    items: quote.lines.map((line, index) => ({ id: `line-${index}`, name: line.name, quantity: line.quantity, subtotalCents: line.subtotalCents, taxCents: line.taxCents, discountCents: 0, paid: false })),
  };
}

// The saved order's item for each item `picked` of `unsaved`, by position: the order keeps its
// lines in the order they were sent.
export function savedItemIds(unsaved, saved, picked) {
  const live = saved.items.filter((i) => !i.voidedAt);
  return new Set([...picked].map((id) => live[unsaved.items.findIndex((i) => i.id === id)].id));
}
