// Dates in the restaurant's time zone, which may differ from this computer's: a report's period
// is whole local days there, sent to the hub as Unix milliseconds.

// How far the zone's clock is ahead of UTC at `ms`.
function offsetAt(ms, zone) {
  const parts = Object.fromEntries(
    new Intl.DateTimeFormat("en-US", { timeZone: zone, hourCycle: "h23", year: "numeric", month: "2-digit", day: "2-digit", hour: "2-digit", minute: "2-digit", second: "2-digit" })
      .formatToParts(new Date(ms))
      .map((p) => [p.type, p.value]),
  );
  const local = Date.UTC(Number(parts.year), Number(parts.month) - 1, Number(parts.day), Number(parts.hour), Number(parts.minute), Number(parts.second));
  return local - Math.floor(ms / 1000) * 1000;
}

// "2026-12-18" -> the Unix ms of that day's midnight in `zone`. Checked twice, so a day that
// starts next to a daylight-saving change still lands on its own midnight.
export function startOfDay(dateText, zone) {
  const [y, m, d] = dateText.split("-").map(Number);
  const guess = Date.UTC(y, m - 1, d);
  let ms = guess - offsetAt(guess, zone);
  ms = guess - offsetAt(ms, zone);
  return ms;
}

// The local date ("2026-12-18") in `zone` at `ms`.
export function dateIn(ms, zone) {
  return new Intl.DateTimeFormat("en-CA", { timeZone: zone, year: "numeric", month: "2-digit", day: "2-digit" }).format(new Date(ms));
}

// "2026-12-18" + n days, on the calendar (not by 24-hour steps).
export function addDays(dateText, n) {
  const [y, m, d] = dateText.split("-").map(Number);
  return new Date(Date.UTC(y, m - 1, d + n)).toISOString().slice(0, 10);
}

// The restaurant's zone and locale, set once the location is known; times on every screen are
// shown there, as the receipts print them, whatever this computer's own settings.
let place = { timezone: undefined, locale: undefined };
export function setPlace(location) {
  place = { timezone: (location && location.timezone) || undefined, locale: (location && location.locale) || undefined };
}

// A moment as the restaurant reads it, in the form its printed receipts and reports use in
// either language: the time ("06:16", 24-hour), or with `date` the day first ("29/12/2026 06:16").
// This computer's own language and clock settings change neither.
export function formatWhen(ms, { date = false } = {}) {
  const options = { hourCycle: "h23", year: "numeric", month: "2-digit", day: "2-digit", hour: "2-digit", minute: "2-digit" };
  let parts;
  try {
    parts = new Intl.DateTimeFormat("en-US", { ...options, timeZone: place.timezone }).formatToParts(new Date(ms));
  } catch {
    parts = new Intl.DateTimeFormat("en-US", options).formatToParts(new Date(ms)); // a zone this browser does not know
  }
  const p = Object.fromEntries(parts.map((part) => [part.type, part.value]));
  const time = `${p.hour}:${p.minute}`;
  return date ? `${p.day}/${p.month}/${p.year} ${time}` : time;
}

// A local date ("2026-12-29") as the restaurant writes a day ("29/12/2026"), and back: null for
// a text that is no real day. The report's fields take days in this form whatever the browser's
// language.
export function writeDay(dateText) {
  const [y, m, d] = String(dateText).split("-");
  return y && m && d ? `${d}/${m}/${y}` : "";
}

export function readDay(text) {
  const match = /^\s*(\d{1,2})\/(\d{1,2})\/(\d{4})\s*$/.exec(String(text));
  if (!match) return null;
  const [day, month, year] = match.slice(1).map(Number);
  const at = new Date(Date.UTC(year, month - 1, day));
  if (at.getUTCFullYear() !== year || at.getUTCMonth() !== month - 1 || at.getUTCDate() !== day) return null;
  return at.toISOString().slice(0, 10);
}

// Every zone name of the tz database this browser carries, for a searchable list; empty where
// the browser cannot list them (the field then takes a typed name, which the hub checks).
export function zoneNames() {
  try {
    return Intl.supportedValuesOf("timeZone");
  } catch {
    return [];
  }
}

// A zone as people read it: its city and, in `language`, its time ("Mexico City · hora estándar
// central" for America/Mexico_City); the name as typed when the browser does not know it.
export function zonePlace(name, language) {
  const city = name.split("/").pop().replace(/_/g, " ");
  try {
    const part = new Intl.DateTimeFormat(language, { timeZone: name, timeZoneName: "longGeneric" }).formatToParts(new Date()).find((p) => p.type === "timeZoneName");
    return part ? `${city} · ${part.value}` : city;
  } catch {
    return name;
  }
}
