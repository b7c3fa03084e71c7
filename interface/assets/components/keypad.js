// A touch keypad that types into an input: digits, the location's decimal mark (when the
// currency has decimals) and delete. The input stays editable from the keyboard.
import { t } from "../lib/i18n.js";
import { h } from "../lib/dom.js";
import { numberRule } from "../lib/numbers.js";

export function keypad(input, { decimals = true } = {}) {
  const type = (key) => {
    if (key === "back") input.value = input.value.slice(0, -1);
    else input.value += key;
    input.dispatchEvent(new Event("input", { bubbles: true }));
  };
  const key = (value, text, label = text) => h("button", { type: "button", class: "pin-key", "aria-label": label, dataset: { key: value }, onclick: () => type(value) }, text);
  return h(
    "div",
    { class: "pin-keys keypad" },
    ["1", "2", "3", "4", "5", "6", "7", "8", "9"].map((d) => key(d, d)),
    decimals ? key(numberRule().decimal, numberRule().decimal, t(numberRule().decimal === "." ? "pin.decimal_point" : "pin.decimal_comma")) : h("span"),
    key("0", "0"),
    key("back", "⌫", t("pin.delete")),
  );
}
