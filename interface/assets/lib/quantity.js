// Stock quantities and ingredient costs. Quantities travel as thousandths of the ingredient's
// base unit (g, ml, pc); costs as millionths of a cent per base unit. Both are parsed from the
// typed digits as text, so no binary fraction ever enters an amount that is stored.
import { formatMoney } from "./money.js";

export const UNITS = { g: "g", ml: "ml", pc: "pc" };

// "1.5" -> 1500; null for anything that is not a plain amount with at most three decimals.
export function parseQuantity(text) {
  const match = /^(-?)(\d{1,12})(?:[.,](\d{0,3}))?$/.exec(String(text).trim());
  if (!match) return null;
  const milli = Number(match[2]) * 1000 + Number((match[3] || "").padEnd(3, "0"));
  return match[1] ? -milli : milli;
}

// 1500 -> "1.5", -250 -> "-0.25", 2000 -> "2".
export function formatQuantity(milli, unit) {
  const sign = milli < 0 ? "-" : "";
  const abs = Math.abs(milli);
  const whole = Math.floor(abs / 1000);
  const fraction = String(abs % 1000).padStart(3, "0").replace(/0+$/, "");
  const text = `${sign}${whole.toLocaleString("en")}${fraction ? "." + fraction : ""}`;
  return unit ? `${text} ${UNITS[unit] || unit}` : text;
}

// The cost the kitchen thinks in: per kilogram or litre for weighed and poured goods, per piece
// otherwise. Rounded to the cent only for showing.
export function formatUnitCost(microcents, unit) {
  if (microcents === null || microcents === undefined) return "—";
  const per = unit === "pc" ? 1 : 1000;
  const cents = Math.round((microcents * per) / 1e6);
  return `${formatMoney(cents)} / ${unit === "g" ? "kg" : unit === "ml" ? "L" : "pc"}`;
}
