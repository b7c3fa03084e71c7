// Numbers as the restaurant's location writes them, on screen as on its printed receipts: one
// rule (symbol, thousands mark, decimal mark) by the location's currency, for money, stock
// quantities and what staff type into their fields. Amounts stay integers scaled by a power of
// ten; the typed digits are read as text, so no binary fraction enters a stored amount.

// The receipt printer's table: Mexico writes "$1,500.50", Spain "€1.500,50".
const RULES = {
  EUR: { symbol: "\u20ac", thousands: ".", decimal: "," },
  COP: { symbol: "$", thousands: ".", decimal: "," },
  ARS: { symbol: "$", thousands: ".", decimal: "," },
  CLP: { symbol: "$", thousands: ".", decimal: "," },
  PEN: { symbol: "S/", thousands: ",", decimal: "." },
  GTQ: { symbol: "Q", thousands: ",", decimal: "." },
};
const DEFAULT_RULE = { symbol: "$", thousands: ",", decimal: "." };

export function ruleFor(currency) {
  return RULES[currency] || DEFAULT_RULE;
}

let current = DEFAULT_RULE;

export function setNumberRule(currency) {
  current = ruleFor(currency);
}

export function numberRule() {
  return current;
}

const group = (digits, mark) => digits.replace(/\B(?=(\d{3})+(?!\d))/g, mark);

// `value` scaled by 10^scale, written with at least `minFraction` and at most `scale` fraction
// digits (trailing zeros beyond `minFraction` dropped). 994500 at scale 3 is "994.5" in Mexico.
export function writeNumber(value, scale, { minFraction = 0, grouped = true, rule = current } = {}) {
  const negative = value < 0;
  const digits = String(Math.abs(Math.trunc(value))).padStart(scale + 1, "0");
  const whole = digits.slice(0, digits.length - scale);
  let fraction = digits.slice(digits.length - scale);
  while (fraction.length > minFraction && fraction.endsWith("0")) fraction = fraction.slice(0, -1);
  const text = (grouped ? group(whole, rule.thousands) : whole) + (fraction ? rule.decimal + fraction : "");
  return (negative ? "-" : "") + text;
}

// The typed text as an integer scaled by 10^scale, or null when it is no number of this rule:
// a thousands mark only between groups of three, at most `scale` fraction digits after the
// decimal mark. A mark the rule does not use, or one that could be read either way ("1,5" where
// the comma groups thousands), is refused, never guessed. `signed` lets a leading "-" through.
export function readNumber(text, scale, { signed = false, rule = current } = {}) {
  let typed = String(text).trim().replace(/\s+/g, "");
  if (typed.startsWith(rule.symbol)) typed = typed.slice(rule.symbol.length);
  let negative = false;
  if (signed && typed.startsWith("-")) {
    negative = true;
    typed = typed.slice(1);
  }
  const t = rule.thousands === "." ? "\\." : rule.thousands;
  const d = rule.decimal === "." ? "\\." : rule.decimal;
  const shape = new RegExp(`^(\\d{1,15}|[1-9]\\d{0,2}(?:${t}\\d{3})+)(?:${d}(\\d*))?$`);
  const match = shape.exec(typed);
  if (!match) return null;
  const fraction = match[2] || "";
  if (fraction.length > scale) return null;
  const whole = match[1].split(rule.thousands).join("");
  if (whole.length > 15) return null;
  const value = Number(whole) * 10 ** scale + Number(fraction.padEnd(scale, "0") || 0);
  return negative ? -value : value;
}

// A rate in basis points as a percentage, written against its number as the printed receipt
// writes its tax rates: 1600 -> "16%", 1050 -> "10.5%" in Mexico.
export function formatPercent(bp, { rule = current } = {}) {
  return `${writeNumber(Math.round(Number(bp)), 2, { rule })}%`;
}
