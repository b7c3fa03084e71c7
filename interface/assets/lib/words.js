// The staff's words for the API's stable field-error codes.
const byCode = {
  required: "Required",
  too_long: "Too long",
  out_of_range: "Out of range",
  invalid: "Not valid",
  unsupported: "Not supported",
  duplicate: "Already used",
  unknown: "Not found",
  too_many: "Too many",
  too_few: "Too few",
  digits_only: "Digits only",
  length: "Wrong length",
  one_default_required: "Mark exactly one rate as the default",
};

// Field-specific wording where the general one would leave the reader guessing.
const byField = {
  "ownerPin:length": "Use 4 to 6 digits",
  "ownerPin:digits_only": "Use 4 to 6 digits",
  "ownerPin:required": "Use 4 to 6 digits",
  "timezone:invalid": "Not a known time zone (e.g. America/Mexico_City)",
  "currency:unsupported": "This currency is not supported",
  "openingFloatCents:out_of_range": "Enter an amount of zero or more",
  "taxRates.rateBp:invalid": "Enter a percentage, e.g. 16",
  "lines.sizeId:required": "Pick a size",
  "lines.sizeId:unknown": "This size is no longer sold",
  "lines.options:too_few": "Pick more options",
  "lines.options:too_many": "Too many options picked",
  "lines.productId:unknown": "No longer on the menu",
  "amountCents:invalid": "Enter an amount",
  "tenderedCents:invalid": "Enter the cash given",
  "tipCents:invalid": "Enter a tip amount",
  "value:invalid": "Enter a number",
  "reason:required": "Say why",
  "to:before_from": "The end comes before the start",
};

export function fieldErrorText(field, code) {
  const generic = field.replace(/\.\d+\./g, ".");
  return byField[`${field}:${code}`] || byField[`${generic}:${code}`] || byCode[code] || code.replace(/_/g, " ");
}
