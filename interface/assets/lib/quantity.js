// Stock quantities and ingredient costs. Quantities travel as thousandths of the ingredient's
// base unit (g, ml, pc); costs as millionths of a cent per base unit. Both are parsed from the
// typed digits as text, so no binary fraction ever enters an amount that is stored.
import { t } from "./i18n.js";
import { formatMoney } from "./money.js";
import { readNumber, writeNumber } from "./numbers.js";

// A base unit's short name in the interface's words: "g", "ml", and "pza" or "pc" for pieces.
export function unitShort(unit) {
  const key = `unit.short.${unit}`;
  const text = t(key);
  return text === key ? unit : text;
}

// "1.5" -> 1500, "9,945" -> 9945000 in Mexico; null for anything that is not an amount of the
// location's number rule with at most three decimals.
export function parseQuantity(text) {
  return readNumber(text, 3, { signed: true });
}

// 1500 -> "1.5", -250 -> "-0.25", 9945000 -> "9,945" in Mexico, with the unit when given.
export function formatQuantity(milli, unit) {
  const text = writeNumber(milli, 3);
  return unit ? `${text} ${unitShort(unit)}` : text;
}

// A quantity as it goes into a field to be typed over: without thousands marks.
export function quantityInput(milli) {
  return writeNumber(milli, 3, { grouped: false });
}

// The cost the kitchen thinks in: per kilogram or litre for weighed and poured goods, per piece
// otherwise. Rounded to the cent only for showing.
export function formatUnitCost(microcents, unit) {
  if (microcents === null || microcents === undefined) return "—";
  const per = unit === "pc" ? 1 : 1000;
  const cents = Math.round((microcents * per) / 1e6);
  return `${formatMoney(cents)} / ${unit === "g" ? "kg" : unit === "ml" ? "L" : unitShort("pc")}`;
}
