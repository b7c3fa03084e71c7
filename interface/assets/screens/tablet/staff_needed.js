// What guests see on a tablet the hub no longer accepts (revoked, or a backup restored): a
// neutral word. Staff pair it again with a new code from the back office; the hub refuses this
// device, so no PIN can be checked here, and the pairing code is what only a manager can make.
import { h, busy, messageLine } from "../../lib/dom.js";
import { leaveHub } from "../../lib/bridge.js";
import { confirmDialog } from "../../components/dialog.js";
import { t } from "../../lib/i18n.js";
import { useTabletSheet } from "./sheet.js";

// Set while this device shows the guests' screen, so a start the hub refuses still knows it is
// in front of guests.
export const TABLET_KEY = "kelpo.tablet";

// `onPairAgain` runs once the app has left the hub and started again, ready to join.
export function staffNeededScreen({ onPairAgain }) {
  useTabletSheet();
  const message = messageLine();
  const staff = h("button", { type: "button", class: "tablet-staff", dataset: { test: "tablet-staff" } }, t("common.staff"));
  staff.addEventListener("click", async () => {
    const again = await confirmDialog({
      title: t("tablet.pair_again_title"),
      text: t("tablet.pair_again_text"),
      yes: t("tablet.pair_again"),
      test: "tablet-pair-again",
    });
    if (!again) return;
    try {
      await busy(leaveHub(), { label: t("common.connecting"), button: staff });
    } catch (error) {
      return message.show(error.message);
    }
    localStorage.removeItem(TABLET_KEY);
    onPairAgain();
  });
  return h(
    "div",
    { class: "tablet", dataset: { screen: "tablet-lost" } },
    h("header", { class: "tablet-head" }, h("h1", {}, t("tablet.welcome")), staff),
    h("div", { class: "tablet-waiting", dataset: { test: "tablet-lost" } }, h("h2", {}, t("tablet.ask_staff")), h("p", {}, t("tablet.needs_staff")), message),
  );
}
