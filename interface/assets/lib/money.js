// Money in the location's currency: amounts are integer minor units ("cents") everywhere; the
// currency's digits decide where the point goes (CLP has none).

let current = { currency: "USD", digits: 2, locale: "en" };

export function setCurrency({ currency, currencyDigits, locale }) {
  current = { currency, digits: currencyDigits, locale: locale || "en" };
}

export function currencyDigits() {
  return current.digits;
}

export function formatMoney(cents, { currency = current.currency, digits = current.digits, locale = current.locale } = {}) {
  const amount = Number(cents) / 10 ** digits;
  return new Intl.NumberFormat(locale, {
    style: "currency",
    currency,
    minimumFractionDigits: digits,
    maximumFractionDigits: digits,
  }).format(amount);
}

// "12.5" -> 1250 cents with two digits; null when the text is no amount or has more decimals
// than the currency carries. Done on the digits as text, so 0.1 + 0.2 never enters it.
export function parseMoney(text, digits = current.digits) {
  const trimmed = String(text).trim().replace(",", ".");
  const match = /^(\d{1,12})(?:\.(\d*))?$/.exec(trimmed);
  if (!match) return null;
  const fraction = match[2] || "";
  if (fraction.length > digits) return null;
  return Number(match[1]) * 10 ** digits + Number(fraction.padEnd(digits, "0") || 0);
}
