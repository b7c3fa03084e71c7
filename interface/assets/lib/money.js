// Money in the location's currency: amounts are integer minor units ("cents") everywhere; the
// currency's digits decide where the point goes (CLP has none), and the location's number rule
// (lib/numbers.js) how it is written and read.
import { numberRule, readNumber, ruleFor, setNumberRule, writeNumber } from "./numbers.js";

let current = { currency: "USD", digits: 2 };

export function setCurrency({ currency, currencyDigits }) {
  current = { currency, digits: currencyDigits };
  setNumberRule(currency);
}

export function currencyDigits() {
  return current.digits;
}

export function currencyCode() {
  return current.currency;
}

// 150050 -> "$1,500.50" in Mexico, "-$0.05" for -5: the printed receipt's form. Another
// currency than the location's is written by its own rule.
export function formatMoney(cents, { currency = null, digits = current.digits } = {}) {
  const rule = currency ? ruleFor(currency) : numberRule();
  const text = writeNumber(Number(cents), digits, { minFraction: digits, rule });
  return text.startsWith("-") ? `-${rule.symbol}${text.slice(1)}` : `${rule.symbol}${text}`;
}

// An amount as it goes into a field to be typed over: no symbol, no thousands mark.
export function moneyInput(cents, digits = current.digits) {
  return writeNumber(Number(cents), digits, { minFraction: digits, grouped: false });
}

// "1,500.5" -> 150050 cents in Mexico; null when the text is no amount of the location's rule or
// has more decimals than the currency carries.
export function parseMoney(text, digits = current.digits) {
  return readNumber(text, digits);
}
