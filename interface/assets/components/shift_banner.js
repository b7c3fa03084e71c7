// The register's word that no cash shift is open: money can be taken only inside one, so the
// bar says so, with the button that opens it, whenever the hub has none (after a Z too).
import { h } from "../lib/dom.js";
import { t } from "../lib/i18n.js";
import { can } from "../lib/can.js";
import { paths } from "../lib/paths.js";

// Answers {element, check, stop}: `check()` asks the hub again (on the frame's shift events);
// `stop()` ends the asking before the session does, so no question carries an ended session.
export function shiftBanner({ api, onOpen }) {
  const element = h(
    "div",
    { class: "shift-banner", role: "status", dataset: { test: "no-shift" }, hidden: true },
    h("span", {}, t("shift.none_open")),
    can(api, "open_shift") ? h("button", { class: "primary", dataset: { test: "banner-open-shift" }, onclick: onOpen }, t("shift.open")) : null,
  );
  let asking = null;
  let stopped = false;
  const stop = () => {
    stopped = true;
    clearTimeout(asking);
  };
  const check = () => {
    if (stopped) return;
    clearTimeout(asking);
    asking = setTimeout(async () => {
      try {
        const current = await api.get(paths.currentShift, { label: t("shift.loading") });
        element.hidden = Boolean(current.shift);
      } catch {
        // the bar keeps what it showed; the next event asks again
      }
    }, 100);
  };
  return { element, check, stop };
}
