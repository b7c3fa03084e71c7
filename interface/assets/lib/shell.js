// What every window's start shares: putting a screen up (and the splash away), a failure card
// with a way to try again, and reaching the hub while it may still be starting.
import { h, clear, busy, messageLine } from "./dom.js";
import { t } from "./i18n.js";

export function show(element) {
  document.body.classList.add("started");
  document.documentElement.classList.add("started");
  clear(document.getElementById("root"), element);
}

export function failure(title, error, onRetry) {
  const message = messageLine();
  show(h("div", { class: "centre" }, h("div", { class: "card stack" }, h("h2", {}, title), message, h("button", { class: "primary", onclick: onRetry }, t("common.try_again")))));
  message.show(error.message);
}

// Asks for the endpoint until the hub answers, saying so on screen after the first miss; after
// about ten seconds it stops and offers to try again. Answers the endpoint, or null. `waiting`,
// given, is the screen shown instead while it waits, and the asking then never stops (a table's
// tablet in front of guests, who have nobody there to tap "try again").
export async function connect(api, onRetry, { waiting = null, label = t("common.connecting") } = {}) {
  for (let attempt = 0; ; attempt++) {
    try {
      return await busy(api.connect(), { label });
    } catch (error) {
      if (attempt === 0) show(waiting ? waiting() : h("div", { class: "centre" }, h("div", { class: "card stack", role: "status" }, h("h2", {}, t("common.connecting")))));
      if (attempt >= 40 && !waiting) {
        failure(t("common.hub_silent"), error, onRetry);
        return null;
      }
      await new Promise((resolve) => setTimeout(resolve, attempt >= 40 ? 1000 : 250));
    }
  }
}
