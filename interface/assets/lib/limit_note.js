// A text field that stops at a limit says so as the limit nears, so nothing is cut silently:
// from 15 characters before the limit a note under the field counts what is left, and at the
// limit it says the field is full.
import { tn, t } from "./i18n.js";

const NEAR = 15;

// The note for `length` characters typed of `limit`, or "" while the limit is far.
export function limitText(length, limit) {
  if (length >= limit) return t("field.limit_reached", { limit });
  if (limit - length <= NEAR) return tn("field.chars_left", limit - length);
  return "";
}

// Shows the note under `input` (whose `maxlength` is the limit) as its value changes.
export function noteLimit(input) {
  const limit = Number(input.getAttribute("maxlength"));
  const note = document.createElement("p");
  note.className = "muted limit-note";
  note.dataset.test = "limit-note";
  note.setAttribute("aria-live", "polite");
  const show = () => {
    const text = limitText(input.value.length, limit);
    note.textContent = text;
    note.hidden = !text;
    if (text && !note.isConnected) input.insertAdjacentElement("afterend", note);
  };
  input.addEventListener("input", show);
  return show;
}
