// Staff on the tablet: a manager's PIN, checked by the hub, moves the tablet to another table
// or unpairs it; the hub asks for the PIN again on each of these actions.
import { h, clear, busy } from "../../lib/dom.js";
import { leaveHub } from "../../lib/bridge.js";
import { openDialog, confirmDialog } from "../../components/dialog.js";
import { pinPad } from "../../components/pinpad.js";
import { t, sayCase } from "../../lib/i18n.js";
import { paths } from "../../lib/paths.js";

// Every PIN this dialog sends is checked as a manager's: a wrong one is said so.
const MANAGER_PIN = { invalid_pin: "error.not_manager_pin" };

export function staffButton(guests) {
  return h("button", { type: "button", class: "tablet-staff", dataset: { test: "tablet-staff" }, onclick: () => managerDialog(guests) }, t("common.staff"));
}

function managerDialog(guests) {
  const { api } = guests;
  let pin = null;
  const dialog = openDialog({ title: t("tablet.staff_only"), test: "tablet-manager" });
  const ask = () =>
    clear(
      dialog.body,
      h("p", {}, t("tablet.pin_unlocks")),
      pinPad({
        label: t("tablet.manager_pin"),
        onSubmit: async (typed) => {
          dialog.message.show(null);
          try {
            const check = await api.post(paths.thisDeviceManagerPin, { pin: typed }, { label: t("tablet.checking") });
            pin = typed;
            choose(check);
          } catch (error) {
            dialog.message.show(sayCase(error, MANAGER_PIN).message);
            throw error;
          }
        },
      }),
    );
  const choose = (check) => {
    const current = guests.table && guests.table.tableId;
    const unpair = h("button", { type: "button", class: "danger", dataset: { test: "tablet-unpair" } }, t("tablet.unpair"));
    unpair.addEventListener("click", async () => {
      const yes = await confirmDialog({ title: t("tablet.unpair_title"), text: t("tablet.unpair_text"), yes: t("tablet.unpair_yes"), danger: true });
      if (!yes) return;
      guests.leaving = true;
      try {
        await api.post(paths.thisDeviceUnpair, { pin }, { label: t("tablet.unpairing"), button: unpair });
      } catch (error) {
        guests.leaving = false;
        return dialog.message.show(sayCase(error, MANAGER_PIN).message);
      }
      guests.stream.stop();
      try {
        await busy(leaveHub(), { label: t("common.connecting"), button: unpair });
      } catch (error) {
        return dialog.message.show(sayCase(error, MANAGER_PIN).message);
      }
      dialog.close();
      guests.onLeft();
    });
    clear(
      dialog.body,
      h("p", {}, t("tablet.hello_which_table", { name: check.staffName })),
      h(
        "div",
        { class: "tablet-tables" },
        check.tables.map((table) => {
          const b = h("button", { type: "button", class: table.id === current ? "primary" : "", "aria-pressed": String(table.id === current), dataset: { test: "move-to", tableId: table.id } }, table.name, h("span", { class: "muted" }, table.areaName));
          b.addEventListener("click", async () => {
            try {
              await api.patch(paths.thisDevice, { pin, tableId: table.id }, { label: t("common.moving_the_tablet"), button: b });
            } catch (error) {
              return dialog.message.show(sayCase(error, MANAGER_PIN).message);
            }
            dialog.close();
            guests.cart = [];
            guests.keep();
            guests.say(null);
            guests.refresh();
          });
          return b;
        }),
      ),
      unpair,
    );
  };
  ask();
}
