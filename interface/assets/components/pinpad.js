// A PIN pad for touch and keyboard: dots for the digits typed, keys 1–9, back, 0, and clear
// (or OK when the length is not known).
// Digits, Backspace, Escape and Enter work from the keyboard while the pad is on screen. With a
// known length it submits by itself at the last digit. `onSubmit(pin)` answers a promise; a
// refusal shakes the dots and empties them.
import { t } from "../lib/i18n.js";
import { h } from "../lib/dom.js";

export function pinPad({ length = null, minLength = 4, maxLength = 6, label = "PIN", onSubmit }) {
  let digits = "";
  let sending = false;
  const dots = h("div", { class: "pin-dots", "aria-label": label, role: "textbox", "aria-readonly": "true" });
  const paintDots = () => {
    const slots = length || Math.max(minLength, digits.length);
    dots.replaceChildren(...Array.from({ length: slots }, (_, i) => h("span", { class: i < digits.length ? "dot full" : "dot" })));
    dots.dataset.count = String(digits.length);
  };
  const submit = async () => {
    if (sending || digits.length < (length || minLength)) return;
    sending = true;
    pad.classList.add("is-busy");
    const pin = digits;
    try {
      await onSubmit(pin);
    } catch (error) {
      pad.classList.remove("shake");
      void pad.offsetWidth; // restart the animation
      pad.classList.add("shake");
      throw error;
    } finally {
      digits = "";
      sending = false;
      pad.classList.remove("is-busy");
      paintDots();
    }
  };
  const press = (key) => {
    if (sending) return;
    if (/^\d$/.test(key) && digits.length < (length || maxLength)) {
      digits += key;
      paintDots();
      if (length && digits.length === length) submit().catch(() => {});
    } else if (key === "back") {
      digits = digits.slice(0, -1);
      paintDots();
    } else if (key === "clear") {
      digits = "";
      paintDots();
    } else if (key === "enter") {
      submit().catch(() => {});
    }
  };
  const key = (value, text, extra = {}) =>
    h("button", { type: "button", class: `pin-key ${extra.class || ""}`, "aria-label": extra.label || text, dataset: { key: value }, onclick: () => press(value) }, text);
  const keys = h(
    "div",
    { class: "pin-keys" },
    ["1", "2", "3", "4", "5", "6", "7", "8", "9"].map((d) => key(d, d)),
    key("back", "⌫", { class: "muted", label: t("pin.delete") }),
    key("0", "0"),
    length ? key("clear", t("pin.clear"), { class: "muted" }) : key("enter", t("pin.ok"), { class: "primary", label: t("pin.ok") }),
  );
  const pad = h("div", { class: "pin-pad" }, dots, keys);
  const onKey = (event) => {
    if (!pad.isConnected) return document.removeEventListener("keydown", onKey);
    if (event.target instanceof HTMLInputElement) return;
    if (/^\d$/.test(event.key)) press(event.key);
    else if (event.key === "Backspace") press("back");
    else if (event.key === "Escape") press("clear");
    else if (event.key === "Enter") press("enter");
    else return;
    event.preventDefault();
  };
  document.addEventListener("keydown", onKey);
  paintDots();
  return pad;
}
