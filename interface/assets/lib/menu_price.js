import { t } from "./i18n.js";
// What a line costs by the menu's own prices, for a screen that may not ask the hub for a quote
// (a guest's tablet): the size's price (or the product's), each picked option's price and its
// extra, each extra ingredient, times the quantity. Taxes and discounts are the hub's to add.
// The choice rules a quote would enforce come back as the hub's field paths and codes, so the
// line dialog shows them in the same place.

export class LinePriceError extends Error {
  constructor(fields) {
    super(t("menu.check_the_choices"));
    this.fields = fields; // Map: "lines.0.sizeId" -> "required"
  }
}

// Answers the cents of `line` (a cart line) for `product` as the menu lists it; throws a
// LinePriceError naming each rule the line breaks.
export function linePrice(product, line) {
  const fields = new Map();
  const sizes = product.sizes || [];
  let unit = product.priceCents || 0;
  if (sizes.length) {
    const size = sizes.find((s) => s.id === line.sizeId) || (sizes.length === 1 ? sizes[0] : null);
    if (!size) fields.set("lines.0.sizeId", "required");
    else unit = size.priceCents;
  }
  const picked = new Map((line.options || []).map((o) => [o.lineId, o]));
  (product.choiceGroups || []).forEach((group) => {
    let count = 0;
    for (const option of group.options) {
      const pick = picked.get(option.id);
      if (!pick) continue;
      count++;
      unit += option.priceDeltaCents || 0;
      if (pick.extra) unit += option.extraPriceCents || 0;
    }
    if (count < (group.minSelect || 0)) fields.set("lines.0.options", "too_few");
    else if (group.maxSelect && count > group.maxSelect) fields.set("lines.0.options", "too_many");
  });
  const extras = new Map((product.ingredientOptions || []).map((i) => [i.ingredientId, i]));
  for (const change of line.ingredients || []) {
    if (change.change === "extra") unit += (extras.get(change.ingredientId) || {}).extraPriceCents || 0;
  }
  if (fields.size) throw new LinePriceError(fields);
  return unit * (line.quantity || 1);
}
