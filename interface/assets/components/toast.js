// A short note at the bottom of the screen ("Sent to the kitchen"), gone after a few seconds
// or at a tap. Warnings stay until tapped, and sit above every other note: a success said
// later never covers a failure.
import { h } from "../lib/dom.js";

export function toast(text, { kind = "ok", test = "toast" } = {}) {
  let shelf = document.getElementById("toasts");
  if (!shelf) {
    shelf = h("div", { id: "toasts", role: "status", "aria-live": "polite" });
    document.body.append(shelf);
  }
  const note = h("button", { type: "button", class: `toast ${kind}`, dataset: { test } }, text);
  note.addEventListener("click", () => note.remove());
  const firstPlain = kind === "warn" ? [...shelf.children].find((n) => !n.classList.contains("warn")) : null;
  shelf.insertBefore(note, firstPlain || null);
  if (kind !== "warn") setTimeout(() => note.remove(), 5000);
  return note;
}
