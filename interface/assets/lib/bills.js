// The bank notes of each currency the restaurant can choose, in whole units, smallest first:
// what a guest hands over for a bill, so the register offers those sums as quick amounts.
const NOTES = {
  MXN: [20, 50, 100, 200, 500, 1000],
  USD: [1, 5, 10, 20, 50, 100],
  CAD: [5, 10, 20, 50, 100],
  EUR: [5, 10, 20, 50, 100, 200],
  GTQ: [1, 5, 10, 20, 50, 100, 200],
  COP: [2000, 5000, 10000, 20000, 50000, 100000],
  PEN: [10, 20, 50, 100, 200],
  ARS: [100, 200, 500, 1000, 2000, 10000, 20000],
  CLP: [1000, 2000, 5000, 10000, 20000],
};
const ROUND_SUMS = [5, 10, 20, 50, 100];

// The sums a guest is likely to hand over for `cents` due, above it and smallest first: the due
// rounded up to each note (three $20 notes, one $50), at most `count` of them. 17820 in MXN
// gives 18000, 20000, 50000, 100000.
export function tenderedGuesses(cents, currency, digits, count = 5) {
  const unit = 10 ** digits;
  const notes = (NOTES[currency] || ROUND_SUMS).map((n) => n * unit);
  const sums = notes.map((n) => Math.ceil(cents / n) * n).filter((v) => v > cents);
  return [...new Set(sums)].sort((a, b) => a - b).slice(0, count);
}
