// A time zone field with the tz database's names to search as one types ("madr" finds
// Europe/Madrid): an input tied to a list of every zone this browser knows.
import { h } from "../lib/dom.js";
import { t } from "../lib/i18n.js";
import { zoneNames } from "../lib/zone.js";

let seq = 0;

// Answers {input, list}; both go into the form (the list is not shown by itself).
export function zonePicker(value) {
  const id = `zones-${++seq}`;
  const list = h("datalist", { id }, zoneNames().map((name) => h("option", { value: name })));
  const input = h("input", { value, list: id, autocomplete: "off", spellcheck: "false", placeholder: t("setup.timezone_hint"), dataset: { test: "timezone" } });
  return { input, list };
}
