// The cash shift: opening one with the float counted into the drawer, and the current one with
// its cash movements. The register works only inside an open shift.
import { h, clear, messageLine, showLoadFailure } from "../lib/dom.js";
import { field, showFieldErrors, clearFieldErrors } from "../lib/forms.js";
import { formatMoney, parseMoney, currencyDigits } from "../lib/money.js";
import { keypad } from "../components/keypad.js";
import { formatWhen } from "../lib/zone.js";

export function openShiftScreen({ api, staffName, onOpened }) {
  const message = messageLine();
  const amount = h("input", { inputmode: "decimal", autocomplete: "off", placeholder: formatMoney(0), dataset: { test: "float" } });
  const submit = h("button", { class: "primary", type: "submit", dataset: { test: "open-shift" } }, "Open shift");
  const form = h(
    "form",
    { class: "stack", novalidate: true, dataset: { screen: "open-shift" } },
    h("h1", {}, "Open a shift"),
    h("p", { class: "muted" }, `${staffName}, count the cash in the drawer before the first sale.`),
    field("Cash in the drawer (float)", amount, "openingFloatCents"),
    h("div", { class: "pin-pad" }, keypad(amount, { decimals: currencyDigits() > 0 })),
    message,
    submit,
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
      const shift = await api.post("/shifts", { openingFloatCents: cents }, { label: "Opening the shift…", button: submit });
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
      const current = await api.get("/shifts/current", { label: "Loading the shift…" });
      const shift = current.shift;
      if (!shift) return clear(page, h("h1", {}, "No open shift"));
      clear(
        page,
        h("h1", {}, `Shift ${shift.number}`),
        h(
          "dl",
          { class: "grid2" },
          h("dt", {}, "Opened by"),
          h("dd", {}, shift.openedByName),
          h("dt", {}, "Opened at"),
          h("dd", { dataset: { test: "shift-opened" } }, formatWhen(shift.openedAt, { date: true })),
          h("dt", {}, "Float"),
          h("dd", { dataset: { test: "shift-float" } }, formatMoney(shift.openingFloatCents)),
          h("dt", {}, "Cash expected in the drawer"),
          h("dd", {}, shift.expectedCashCents === null || shift.expectedCashCents === undefined ? "—" : formatMoney(shift.expectedCashCents)),
        ),
        h("h2", {}, "Cash in and out"),
        current.movements.length
          ? h(
              "ul",
              { class: "list" },
              current.movements.map((m) => h("li", {}, `${formatWhen(m.createdAt)} · ${m.kind === "in" ? "In" : "Out"} ${formatMoney(m.amountCents)} · ${m.reason || ""} · ${m.staffName}`)),
            )
          : h("p", { class: "muted" }, "None yet."),
      );
    } catch (error) {
      showLoadFailure(page, error, load, message);
    }
  };
  load();
  return { element: page, reload: load, topics: ["shifts"] };
}
