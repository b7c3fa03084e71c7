// The interface's words: one table per language (text/en.js, text/es.js), picked by the
// restaurant's locale and, before setup has chosen one, by this computer's language. Screens ask
// for a text by its key; a key one table lacks falls back to English rather than showing a bare
// key, and the check of the tables (every key used is in both) keeps that from shipping.
// The hub's error codes and field-error codes are translated here by code, never by the hub's
// message: its messages are English for every caller, so they are shown only for a code no
// table knows.
import en from "../text/en.js";
import es from "../text/es.js";

const TABLES = { en, es };
let current = pickLanguage(typeof navigator === "undefined" ? "en" : navigator.language);

// "es", "es-MX" -> "es"; anything else -> "en".
export function pickLanguage(locale) {
  return String(locale || "").toLowerCase().startsWith("es") ? "es" : "en";
}

export function setLanguage(locale) {
  current = pickLanguage(locale);
  if (typeof document !== "undefined") document.documentElement.lang = current;
}

export function language() {
  return current;
}

function fill(text, params) {
  return params ? text.replace(/\{(\w+)\}/g, (all, name) => (name in params ? String(params[name]) : all)) : text;
}

function lookup(key) {
  const own = TABLES[current][key];
  return own !== undefined ? own : TABLES.en[key];
}

// t("common.archive_title", {name: "Patio"}) -> "Archive Patio?"; `{name}` marks a value filled in.
export function t(key, params) {
  const text = lookup(key);
  return fill(text === undefined ? key : text, params);
}

// A module's table of words (a status's name, a select's options), read as
// `KINDS()[kind]`: built when a screen first draws it, not when the module loads, because every
// module loads before setup or sign-in picks the restaurant's language, and built again once the
// language has changed.
export function wordsWhenDrawn(build) {
  let builtFor = null;
  let words = null;
  return () => {
    if (builtFor !== current) {
      words = build();
      builtFor = current;
    }
    return words;
  };
}

// A count's text: the table holds "key.one" and "key.other", and `{n}` is the count.
export function tn(key, n, params = {}) {
  return t(`${key}.${n === 1 ? "one" : "other"}`, { ...params, n });
}

// A table as staff and guests read it: "Mesa 5" for a table named "5", and a table named
// "Mesa 1" (or "Table 1") by its name alone, never "Mesa Mesa 1". The tickets print the same.
export function tableLabel(name) {
  if (/^(mesa|table)(?![a-z\u00c0-\uffff])/i.test(name)) return name;
  return t("common.table_named", { name });
}

// A dish's change of one ingredient as the kitchen reads it, on screen as on the printed tickets:
// the change in capitals, the ingredient in small letters ("SIN cebolla", "EXTRA queso").
export function changeText(change, name) {
  return t(change === "remove" ? "common.no_ingredient" : "common.extra_ingredient", { name: String(name).toLocaleLowerCase() });
}

// The names the join form offers a device, in whichever language the computer that joined it
// spoke: a device still called by one of them is named in the restaurant's language ("Table
// tablet" is "Tableta de mesa" on a Spanish restaurant's screens). A name someone typed stays.
const OFFERED_DEVICE_NAMES = ["common.table_tablet", "start.register_2"];
export function deviceName(name) {
  const offered = OFFERED_DEVICE_NAMES.find((key) => Object.values(TABLES).some((table) => table[key] === name));
  return offered ? t(offered) : name;
}

export function has(key) {
  return lookup(key) !== undefined;
}

// What a request for `path` asked about, by the path's first part: the thing a `not_found`
// answer names. A path of another part is said with the generic words.
const ASKED_ABOUT = {
  areas: "area", categories: "category", devices: "device", ingredients: "ingredient", "online-orders": "online_order",
  orders: "order", payments: "payment", plugins: "plugin", printers: "printer", products: "product",
  "service-requests": "request", shifts: "shift", staff: "staff_member", tables: "table", stations: "work_area",
};

// The words for an error of the hub, by its code: its messages are English and often name the
// thing (the printer that did not print), so an English screen shows them as they are; another
// language takes the table's text by code, and `not_found` names what `path` asked about. The
// message is shown only for a code no table knows. Where one code covers cases only the screen
// can tell apart, the screen names the case (`sayCase`).
export function errorText(code, message, status, details = {}, path = "") {
  if (current === "en" && message) return message;
  if (code) {
    if (code === "printer_error" && details && (details.printerName || (details.printErrors || [])[0])) {
      return t("error.printer_error_named", { name: details.printerName || details.printErrors[0].printerName || "" });
    }
    if (code === "not_found") {
      const what = ASKED_ABOUT[String(path).split(/[/?]/).filter(Boolean)[0]];
      return what ? t("error.not_found_what", { what: t(`entity.${what}`) }) : t("error.not_found");
    }
    if (has(`error.${code}`)) return t(`error.${code}`);
  }
  if (message) return message;
  return status === 0 ? t("error.unreachable") : t("error.status", { status });
}

// A refusal said in the words of its case, where the screen knows the case: `cases` maps a
// code to a key ({forbidden: "error.self_remove"}). Answers `error`, its message replaced when
// its code is one of `cases`, so it can be thrown on.
export function sayCase(error, cases) {
  const key = error && cases[error.code];
  if (key) error.message = t(key);
  return error;
}

// The words for a field's error code; `limit` (a length) and `min`/`max` (a range) are the
// field's limits where it has them, so "too long" and "out of range" say what fits.
export function fieldErrorText(field, code, { limit, min, max } = {}) {
  const generic = field.replace(/\.\d+\./g, ".").replace(/\.\d+$/, "");
  const params = { limit, min, max };
  for (const key of [`field.${field}:${code}`, `field.${generic}:${code}`]) if (has(key)) return t(key, params);
  if (code === "too_long" && limit) return t("field.too_long_limit", params);
  if (code === "out_of_range" && min !== undefined && max !== undefined) return t("field.between", params);
  if (has(`field.${code}`)) return t(`field.${code}`, params);
  return code.replace(/_/g, " ");
}
