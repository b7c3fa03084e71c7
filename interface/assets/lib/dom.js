// Small DOM helpers: building elements without innerHTML (no markup from data ever reaches the
// parser), and the busy indicator every wait goes through.
import { t } from "./i18n.js";

// h("button", {class: "big", onclick}, "Text", child, [more]) -> element.
export function h(tag, props, ...children) {
  const el = document.createElement(tag);
  for (const [key, value] of Object.entries(props || {})) {
    if (value === undefined || value === null || value === false) continue;
    if (key === "class") el.className = value;
    else if (key === "dataset") Object.assign(el.dataset, value);
    else if (key.startsWith("on") && typeof value === "function") {
      el.addEventListener(key.slice(2), value);
    } else if (key in el && typeof value !== "string") el[key] = value;
    else el.setAttribute(key, value === true ? "" : value);
  }
  append(el, children);
  return el;
}

// A field being typed in that a redraw moves into a new, still detached box loses the focus at
// that moment; it is noted here, and `clear` gives the focus back once the box is on screen.
let moved = null;

function append(el, children) {
  for (const child of children) {
    if (child === null || child === undefined || child === false) continue;
    if (Array.isArray(child)) append(el, child);
    else {
      if (child instanceof Node && child === document.activeElement && child !== document.body) moved = { field: child, caret: caretOf(child) };
      el.append(child instanceof Node ? child : String(child));
    }
  }
}

// Replaces `el`'s children. A field being typed in that is among the new children keeps the
// focus, its value and its caret: a redraw right after a tap must not eat the next letters.
export function clear(el, ...children) {
  const active = document.activeElement;
  let typing = active && active !== document.body && el.contains(active) ? { field: active, caret: caretOf(active) } : null;
  el.replaceChildren();
  append(el, children);
  if (!typing && moved) typing = moved;
  if (typing && typing.field.isConnected && el.contains(typing.field)) {
    moved = null;
    if (document.activeElement !== typing.field) refocus(typing);
  }
  return el;
}

function refocus({ field, caret }) {
  field.focus({ preventScroll: true });
  if (caret.start === null) return;
  try {
    field.setSelectionRange(caret.start, caret.end, caret.direction);
  } catch {
    // a field without a caret (a number, a checkbox)
  }
}

function caretOf(field) {
  try {
    return { start: field.selectionStart ?? null, end: field.selectionEnd, direction: field.selectionDirection || "none" };
  } catch {
    return { start: null };
  }
}

// One page-wide indicator: a bar at the top and the waiting text, shown while any wait runs, so
// no screen ever sits still without saying so.
let waits = 0;
const labels = [];
function indicator() {
  let bar = document.getElementById("busy");
  if (!bar) {
    bar = h("div", { id: "busy", role: "status", "aria-live": "polite" }, h("span", { class: "busy-text" }));
    document.body.append(bar);
  }
  return bar;
}
function paint() {
  const bar = indicator();
  bar.classList.toggle("on", waits > 0);
  document.body.setAttribute("aria-busy", waits > 0 ? "true" : "false");
  bar.firstChild.textContent = waits > 0 ? labels[labels.length - 1] || t("common.working") : "";
}

// Runs `promise` (or a function returning one) under the indicator; a button given in `options`
// is disabled and marked busy for the duration, so a double tap cannot send twice.
export async function busy(work, { label = t("common.working"), button = null } = {}) {
  waits++;
  labels.push(label);
  paint();
  if (button) {
    button.disabled = true;
    button.classList.add("is-busy");
  }
  try {
    return await (typeof work === "function" ? work() : work);
  } finally {
    waits--;
    labels.splice(labels.lastIndexOf(label), 1);
    paint();
    if (button) {
      button.disabled = false;
      button.classList.remove("is-busy");
    }
  }
}

// A message line under a form or screen; `null` hides it.
export function messageLine(kind = "error") {
  const el = h("p", { class: `message ${kind}`, role: kind === "error" ? "alert" : "status", hidden: true });
  el.show = (text) => {
    el.textContent = text || "";
    el.hidden = !text;
  };
  return el;
}

// A screen whose load failed: the error in the staff's words under `message` (a fresh line when
// none is given) and a button that tries again.
export function showLoadFailure(page, error, retry, message = messageLine()) {
  clear(page, message, h("button", { onclick: retry }, t("common.try_again")));
  message.show(error.message);
}

// Whether the screen is worked by fingers (`pointer: coarse`, a touch screen): there a text
// field focused from code raises the on-screen keyboard over what the person came to see, so
// none is focused unless the person taps it.
export function fingerScreen() {
  return typeof matchMedia === "function" && matchMedia("(pointer: coarse)").matches;
}

const NO_KEYBOARD = new Set(["button", "checkbox", "color", "file", "hidden", "image", "radio", "range", "reset", "submit"]);

// Whether focusing `el` brings up a keyboard to type with.
export function typesText(el) {
  if (el.tagName === "TEXTAREA") return true;
  return el.tagName === "INPUT" && !NO_KEYBOARD.has(el.type);
}

// Focuses the control a question opens on and rings it until the focus leaves it: after a tap the
// browser shows no ring on a control focused from code, yet the person must see which answer an
// Enter gives.
export function focusShown(control) {
  control.classList.add("opening-focus");
  control.addEventListener("blur", () => control.classList.remove("opening-focus"), { once: true });
  control.focus();
}
