// Moments as the restaurant reads them: in its time zone (which may differ from this
// computer's) and in the interface's language.
import { language } from "./i18n.js";

let zone = Intl.DateTimeFormat().resolvedOptions().timeZone || "UTC";

export function setZone(name) {
  try {
    new Intl.DateTimeFormat("en", { timeZone: name });
    zone = name;
  } catch {
    // A zone this browser does not know leaves the computer's own, rather than failing every date.
  }
}

export function restaurantZone() {
  return zone;
}

function format(ms, options) {
  if (ms === null || ms === undefined) return "—";
  return new Intl.DateTimeFormat(language(), { timeZone: zone, ...options }).format(new Date(ms));
}

export const formatDateTime = (ms) => format(ms, { dateStyle: "medium", timeStyle: "short" });
export const formatDate = (ms) => format(ms, { dateStyle: "medium" });
export const formatTime = (ms) => format(ms, { hour: "2-digit", minute: "2-digit" });

// Every zone name of the tz database this browser carries, for a searchable list; empty where
// the browser cannot list them (the field then takes a typed name, which the hub checks).
export function zoneNames() {
  try {
    return Intl.supportedValuesOf("timeZone");
  } catch {
    return [];
  }
}
