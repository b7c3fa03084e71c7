// A short note at the bottom of the screen ("Sent to the kitchen"), gone after a few seconds
// or at a tap. Warnings stay until tapped.
import { h } from "../lib/dom.js";

export function toast(text, { kind = "ok", test = "toast" } = {}) {
  let shelf = document.getElementById("toasts");
  if (!shelf) {
    shelf = h("div", { id: "toasts", role: "status", "aria-live": "polite" });
    document.body.append(shelf);
  }
  const note = h("button", { type: "button", class: `toast ${kind}`, dataset: { test } }, text);
  note.addEventListener("click", () => note.remove());
  shelf.append(note);
  if (kind !== "warn") setTimeout(() => note.remove(), 5000);
  return note;
}
