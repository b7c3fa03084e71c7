// A modal dialog over the screen: a title, a body, a message line and a row of actions. Escape
// or the close button closes it (unless `closable` is false while something is being saved).
// Dialogs stack: a question asked from inside a dialog (a manager's PIN while paying) opens
// above it, and Escape closes only the top one.
import { h, messageLine, focusShown, fingerScreen, typesText } from "../lib/dom.js";
import { t } from "../lib/i18n.js";

const stack = [];

// Answers {element, body, message, close}; `onClose` runs once whichever way it closes. `safe` is
// the answer that changes nothing, for a question whose other answer destroys or ends something:
// it holds the focus when the dialog opens, so an Enter meant for the screen behind (a count
// typed and confirmed) keeps everything as it was.
export function openDialog({ title, body = [], actions = [], onClose = () => {}, test = null, wide = false, safe = null }) {
  const message = messageLine();
  const closeButton = h("button", { type: "button", class: "dialog-close", "aria-label": t("common.close"), dataset: { test: "dialog-close" } }, "✕");
  const content = h("div", { class: "dialog-body stack" }, body);
  const box = h(
    "div",
    { class: wide ? "dialog wide" : "dialog", role: "dialog", "aria-modal": "true", "aria-label": title, dataset: { test: test || "dialog" } },
    h("header", { class: "dialog-head" }, h("h2", {}, title), closeButton),
    content,
    message,
    actions.length ? h("footer", { class: "dialog-actions" }, actions) : null,
  );
  const overlay = h("div", { class: "overlay" }, box);
  let closed = false;
  const close = () => {
    if (closed) return;
    closed = true;
    overlay.remove();
    document.removeEventListener("keydown", onKey, true);
    stack.splice(stack.indexOf(handle), 1);
    onClose();
  };
  const onKey = (event) => {
    if (stack[stack.length - 1] !== handle) return;
    if (event.key === "Escape" && !box.querySelector(".pin-pad")) {
      event.preventDefault();
      close();
    }
    if (event.key === "Tab") holdFocus(box, event);
  };
  closeButton.addEventListener("click", close);
  document.addEventListener("keydown", onKey, true);
  document.body.append(overlay);
  // The focus always moves into the dialog: left on the button that opened it, an Enter would
  // open the dialog again behind this one. A dialog with no field and no main answer (a list to
  // pick from) holds it on its close button, the answer that changes nothing. On a touch screen
  // a text field is skipped: the keyboard rises only when the person taps the field.
  const touch = fingerScreen();
  const first = safe || [...box.querySelectorAll("input, select, textarea, button.primary")].find((el) => !(touch && typesText(el))) || closeButton;
  focusShown(first);
  const handle = { element: box, body: content, message, close };
  stack.push(handle);
  return handle;
}

// Closes every open dialog, the top one first: for a screen that goes away under them (a tablet
// the hub stopped accepting). A question closed so answers no.
export function closeAllDialogs() {
  while (stack.length) stack[stack.length - 1].close();
}

// Asks a yes/no question; answers true when the person confirms (`danger` paints confirming as
// destroying something). The safe answer holds the focus whatever the question, so an Enter
// meant for the screen behind keeps what was there.
export function confirmDialog({ title, text, yes = t("common.yes"), no = t("common.cancel"), danger = false, test = "confirm" }) {
  return new Promise((resolve) => {
    let answer = false;
    const yesButton = h("button", { type: "button", class: danger ? "primary danger-fill" : "primary", dataset: { test: "confirm-yes" } }, yes);
    const noButton = h("button", { type: "button", dataset: { test: "confirm-no" } }, no);
    const dialog = openDialog({
      title,
      test,
      body: Array.isArray(text) ? text : [h("p", {}, text)],
      actions: [noButton, yesButton],
      onClose: () => resolve(answer),
      safe: noButton,
    });
    yesButton.addEventListener("click", () => {
      answer = true;
      dialog.close();
    });
    noButton.addEventListener("click", dialog.close);
  });
}

// Tab and Shift+Tab go round the dialog's own controls: the screen behind it is out of reach.
function holdFocus(box, event) {
  const controls = [...box.querySelectorAll("button, input, select, textarea, [tabindex]")].filter(
    (el) => !el.disabled && el.tabIndex >= 0 && el.offsetParent !== null,
  );
  if (!controls.length) return;
  const first = controls[0];
  const last = controls[controls.length - 1];
  const at = document.activeElement;
  if (!box.contains(at)) {
    event.preventDefault();
    (event.shiftKey ? last : first).focus();
  } else if (event.shiftKey && at === first) {
    event.preventDefault();
    last.focus();
  } else if (!event.shiftKey && at === last) {
    event.preventDefault();
    first.focus();
  }
}
