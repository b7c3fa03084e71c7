// A table's tablet started without its hub (reloaded, or the PC turned on while the main
// register is away): it still speaks to guests in the restaurant's language and words, never in
// the staff's, from what the last start learnt, and keeps trying until the hub answers.
import { h } from "../../lib/dom.js";
import { t } from "../../lib/i18n.js";
import { useTabletSheet } from "./sheet.js";

const PLACE_KEY = "kelpo.tablet.place";

// The hub out of reach: nothing answered (status 0), or the tablet's own app said it could not
// reach the hub.
export function unreachable(error) {
  return error.status === 0 || error.code === "hub_unreachable" || error.code === "hub_protocol";
}

// Keeps the restaurant's language and name on this device for a start without the hub.
export function keepTabletPlace(location) {
  localStorage.setItem(PLACE_KEY, JSON.stringify({ locale: location.locale, name: location.name }));
}

// {locale, name} as last kept, each null when unknown.
export function tabletPlace() {
  try {
    const place = JSON.parse(localStorage.getItem(PLACE_KEY) || "{}");
    return { locale: place.locale || null, name: place.name || null };
  } catch {
    return { locale: null, name: null };
  }
}

// The guests' screen while the tablet waits for its hub.
export function tabletWaitingScreen() {
  useTabletSheet();
  const name = tabletPlace().name || t("tablet.welcome");
  return h(
    "div",
    { class: "tablet", dataset: { screen: "tablet-waiting" } },
    h("header", { class: "tablet-head" }, h("h1", { title: name }, name)),
    h("div", { class: "tablet-waiting", role: "status", dataset: { test: "tablet-waiting" } }, h("h2", {}, t("tablet.connecting")), h("p", {}, t("tablet.offline_start"))),
  );
}
