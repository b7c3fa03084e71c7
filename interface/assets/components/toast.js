// A short note at the bottom of the screen ("Sent to the kitchen"), gone after a few seconds
// or at a tap. Warnings sit above every other note, so a success said later never covers a
// failure, and stay until read: the next tap anywhere on the screen starts their few seconds, so
// one never lies over the dishes for the rest of the service.
import { h } from "../lib/dom.js";

// How long a warning stays once the person has touched the screen after it showed.
const READ_MS = 6000;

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
  else document.addEventListener("pointerdown", () => setTimeout(() => note.remove(), READ_MS), { capture: true, once: true });
  return note;
}
