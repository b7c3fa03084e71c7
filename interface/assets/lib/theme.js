import { t, wordsWhenDrawn } from "./i18n.js";
// The light/dark preference, kept where the entry page's first script reads it before the first
// paint ("kelpo.prefs": {"theme": "system" | "light" | "dark"}).
const KEY = "kelpo.prefs";
const ORDER = ["system", "light", "dark"];
export const THEME_NAMES = wordsWhenDrawn(() => ({ system: t("theme.theme_system"), light: t("theme.theme_light"), dark: t("theme.theme_dark") }));

function prefs() {
  try {
    return JSON.parse(localStorage.getItem(KEY) || "{}") || {};
  } catch {
    return {};
  }
}

export function currentTheme() {
  const theme = prefs().theme;
  return ORDER.includes(theme) ? theme : "system";
}

export function applyTheme(theme = currentTheme()) {
  const dark = theme === "dark" || (theme === "system" && matchMedia("(prefers-color-scheme: dark)").matches);
  document.documentElement.classList.toggle("dark", dark);
}

// Moves to the next preference, stores it with the other preferences and applies it.
export function nextTheme() {
  const theme = ORDER[(ORDER.indexOf(currentTheme()) + 1) % ORDER.length];
  localStorage.setItem(KEY, JSON.stringify({ ...prefs(), theme }));
  applyTheme(theme);
  return theme;
}
