// The cash shift: opening one with the float counted into the drawer, and the current one with
// its cash movements. The register works only inside an open shift.
import { h, clear, messageLine, showLoadFailure } from "../lib/dom.js";
import { field, showFieldErrors, clearFieldErrors } from "../lib/forms.js";
import { formatMoney, parseMoney, currencyDigits } from "../lib/money.js";
import { keypad } from "../components/keypad.js";
import { t } from "../lib/i18n.js";
import { formatWhen } from "../lib/zone.js";
import { can } from "../lib/can.js";
import { drawerButton } from "../components/drawer_button.js";
import { paths } from "../lib/paths.js";

// `onLater` (with `offerLater`) goes on without a shift: setting up needs none.
export function openShiftScreen({ api, staffName, onOpened, onLater = null, offerLater = false }) {
  const message = messageLine();
  const amount = h("input", { inputmode: "decimal", autocomplete: "off", placeholder: formatMoney(0), dataset: { test: "float" } });
  const submit = h("button", { class: "primary", type: "submit", dataset: { test: "open-shift" } }, t("shift.open"));
  const later = offerLater && onLater ? h("button", { type: "button", dataset: { test: "shift-later" }, onclick: onLater }, t("shift.later")) : null;
  const form = h(
    "form",
    { class: "stack", novalidate: true, dataset: { screen: "open-shift" } },
    h("h1", {}, t("shift.open_title")),
    h("p", { class: "muted" }, t("shift.open_hint", { name: staffName })),
    field(t("shift.float"), amount, "openingFloatCents"),
    h("div", { class: "pin-pad" }, keypad(amount, { decimals: currencyDigits() > 0 })),
    message,
    submit,
    later,
    later ? h("p", { class: "muted small" }, t("shift.later_hint")) : null,
  );
  form.addEventListener("submit", async (event) => {
    event.preventDefault();
    message.show(null);
    clearFieldErrors(form);
    const cents = parseMoney(amount.value || "0", currencyDigits());
    if (cents === null) {
      showFieldErrors(form, new Map([["openingFloatCents", "invalid"]]));
      return;
    }
    try {
      const shift = await api.post(paths.shifts(), { openingFloatCents: cents }, { label: t("shift.opening"), button: submit });
      onOpened(shift);
    } catch (error) {
      const unplaced = showFieldErrors(form, error.fields);
      message.show(error.fields.size ? unplaced.join(" ") || null : error.message);
    }
  });
  setTimeout(() => amount.focus());
  return h("div", { class: "centre" }, h("div", { class: "card" }, form));
}

// The Shift page of the frame: the current shift and its movements.
export function currentShiftPage({ api }) {
  const page = h("div", { class: "stack", dataset: { screen: "shift" } });
  const load = async () => {
    const message = messageLine();
    try {
      const current = await api.get(paths.currentShift, { label: t("shift.loading") });
      const shift = current.shift;
      const drawer = can(api, "open_drawer") || can(api, "take_payments") ? h("div", { class: "row" }, drawerButton(api)) : null;
      if (!shift) return clear(page, h("h1", {}, t("shift.no_open")), drawer);
      clear(
        page,
        h("h1", {}, t("shift.title", { number: shift.number })),
        drawer,
        h(
          "dl",
          { class: "grid2" },
          h("dt", {}, t("shift.opened_by")),
          h("dd", {}, shift.openedByName),
          h("dt", {}, t("shift.opened_at")),
          h("dd", { dataset: { test: "shift-opened" } }, formatWhen(shift.openedAt, { date: true })),
          h("dt", {}, t("shift.float_short")),
          h("dd", { dataset: { test: "shift-float" } }, formatMoney(shift.openingFloatCents)),
          h("dt", {}, t("shift.expected_cash")),
          h("dd", {}, shift.expectedCashCents === null || shift.expectedCashCents === undefined ? "—" : formatMoney(shift.expectedCashCents)),
        ),
        h("h2", {}, t("shift.movements")),
        current.movements.length
          ? h(
              "ul",
              { class: "list" },
              current.movements.map((m) => h("li", {}, `${formatWhen(m.createdAt)} · ${m.kind === "in" ? t("shift.in") : t("shift.out")} ${formatMoney(m.amountCents)} · ${m.reason || ""} · ${m.staffName}`)),
            )
          : h("p", { class: "muted" }, t("shift.none_yet")),
      );
    } catch (error) {
      showLoadFailure(page, error, load, message);
    }
  };
  load();
  return { element: page, reload: load, topics: ["shifts"] };
}
