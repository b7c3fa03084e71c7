// The cash shift from the manager's side: open it with a float, cash in and out, the X report
// while it runs, closing it with the counted cash (typed, or counted note by note and coin by
// coin) into the Z report with its over/short, printing either, and the past shifts.
import { h, clear, messageLine } from "../../lib/dom.js";
import { field } from "../../lib/forms.js";
import { formatMoney, parseMoney, currencyDigits } from "../../lib/money.js";
import { panel, dataTable, runForm, loading, LocalRefusal, when } from "./parts.js";
import { reportView, overShort } from "./report_view.js";
import { confirmClose } from "./close_confirm.js";

// The notes and coins of each currency, in minor units, largest first.
const DENOMINATIONS = {
  EUR: [50000, 20000, 10000, 5000, 2000, 1000, 500, 200, 100, 50, 20, 10, 5, 2, 1],
  USD: [10000, 5000, 2000, 1000, 500, 100, 25, 10, 5, 1],
  CAD: [10000, 5000, 2000, 1000, 500, 200, 100, 25, 10, 5],
  MXN: [100000, 50000, 20000, 10000, 5000, 2000, 1000, 500, 200, 100, 50],
  GTQ: [20000, 10000, 5000, 2000, 1000, 500, 100, 50, 25, 10, 5],
  COP: [100000, 50000, 20000, 10000, 5000, 2000, 1000, 500, 200, 100, 50],
  PEN: [20000, 10000, 5000, 2000, 1000, 500, 200, 100, 50, 20, 10],
  ARS: [1000000, 200000, 100000, 50000, 20000, 10000, 5000, 2000, 1000],
  CLP: [20000, 10000, 5000, 2000, 1000, 500, 100, 50, 10],
};

export function shiftsSection({ api, state }) {
  const element = h("div", { class: "stack", dataset: { section: "shifts" } });
  const currency = state.location && state.location.currency;

  const load = async () => {
    const [current, past] = await Promise.all([api.get("/shifts/current", { label: "Loading the shift…" }), api.get("/shifts?limit=30", { label: "Loading the shifts…" })]);
    const shift = current.shift;
    clear(
      element,
      shift ? currentPanel(shift, current.movements) : openPanel(),
      shift ? cashPanel(shift) : null,
      shift ? closePanel(shift) : null,
      pastPanel(past),
    );
  };

  const openPanel = () => {
    const message = messageLine();
    const amount = h("input", { inputmode: "decimal", autocomplete: "off", placeholder: formatMoney(0) });
    const submit = h("button", { class: "primary", type: "submit" }, "Open shift");
    const form = h("form", { class: "inline", novalidate: true }, field("Cash in the drawer (float)", amount, "openingFloatCents"), submit);
    form.addEventListener("submit", async (event) => {
      event.preventDefault();
      const shift = await runForm(form, message, () => {
        const cents = parseMoney(amount.value || "0");
        if (cents === null) throw new LocalRefusal(new Map([["openingFloatCents", "invalid"]]));
        return api.post("/shifts", { openingFloatCents: cents }, { label: "Opening the shift…", button: submit });
      });
      if (!shift) return;
      state.shift = shift;
      await load();
    });
    return panel("No open shift", form, message);
  };

  const currentPanel = (shift, movements) => {
    const message = messageLine();
    const x = h("div", {});
    const showX = h("button", {
      dataset: { test: "x-report" },
      onclick: async () => {
        try {
          const report = await api.get(`/shifts/${shift.id}/report`, { label: "Preparing the X report…", button: showX });
          clear(x, h("h3", {}, `X report · ${when(report.generatedAt)}`), reportView(report), printButtons(shift.id, message));
        } catch (error) {
          message.show(error.message);
        }
      },
    }, "X report");
    return panel(
      `Shift ${shift.number} (open)`,
      h("p", {}, `Opened by ${shift.openedByName} at ${when(shift.openedAt)} with ${formatMoney(shift.openingFloatCents)} in the drawer.`),
      dataTable(
        [{ title: "When" }, { title: "" }, { title: "Amount", num: true }, { title: "Reason" }, { title: "Who" }],
        movements.map((m) => [when(m.createdAt), m.kind === "in" ? "In" : "Out", formatMoney(m.amountCents), m.reason || "", m.staffName]),
        { empty: "No cash in or out yet.", test: "cash-movements" },
      ),
      h("div", { class: "row no-print" }, showX),
      message,
      x,
    );
  };

  const cashPanel = (shift) => {
    const message = messageLine();
    const kind = h("select", {}, h("option", { value: "in" }, "Cash in"), h("option", { value: "out" }, "Cash out"));
    const amount = h("input", { inputmode: "decimal", autocomplete: "off" });
    const reason = h("input", { autocomplete: "off", placeholder: "e.g. change from the bank" });
    const submit = h("button", { class: "primary", type: "submit", dataset: { test: "cash-submit" } }, "Record");
    const form = h("form", { class: "inline", novalidate: true }, field("", kind, "kind"), field("Amount", amount, "amountCents"), field("Reason", reason, "reason"), submit);
    form.addEventListener("submit", async (event) => {
      event.preventDefault();
      const done = await runForm(form, message, () => {
        const cents = parseMoney(amount.value);
        if (cents === null) throw new LocalRefusal(new Map([["amountCents", "invalid"]]));
        return api.post(`/shifts/${shift.id}/cash-movements`, { kind: kind.value, amountCents: cents, reason: reason.value }, { label: "Recording…", button: submit });
      });
      if (done) await load();
    });
    return panel("Cash in and out", form, message);
  };

  const closePanel = (shift) => {
    const message = messageLine();
    const counted = h("input", { inputmode: "decimal", autocomplete: "off", dataset: { test: "counted-cash" } });
    const notes = h("input", { autocomplete: "off" });
    const denominations = DENOMINATIONS[currency] || [];
    // Counting note by note fills the total; typing the total still works without it.
    const quick = denominations.map((value) => {
      const input = h("input", { inputmode: "numeric", autocomplete: "off", placeholder: "0", "aria-label": `How many of ${formatMoney(value)}`, dataset: { value: String(value) } });
      input.addEventListener("input", () => {
        const total = quick.reduce((sum, q) => sum + (Number.parseInt(q.input.value, 10) || 0) * q.value, 0);
        counted.value = (total / 10 ** currencyDigits()).toFixed(currencyDigits());
      });
      return { value, input };
    });
    const submit = h("button", { class: "primary", type: "submit", dataset: { test: "close-shift" } }, "Close the shift");
    const form = h(
      "form",
      { class: "stack", novalidate: true },
      quick.length ? h("details", {}, h("summary", {}, "Quick count by notes and coins"), h("div", { class: "figures" }, quick.map((q) => h("label", { class: "field" }, formatMoney(q.value), q.input)))) : null,
      h("div", { class: "inline" }, field("Cash counted in the drawer", counted, "countedCashCents"), field("Notes", notes, "notes")),
      message,
      submit,
    );
    form.addEventListener("submit", async (event) => {
      event.preventDefault();
      const report = await runForm(form, message, async () => {
        const cents = parseMoney(counted.value);
        if (cents === null) throw new LocalRefusal(new Map([["countedCashCents", "invalid"]]));
        if (!(await confirmClose(api, cents, () => state.open("/orders")))) return undefined;
        return api.post(`/shifts/${shift.id}/close`, { countedCashCents: cents, notes: notes.value.trim() || null }, { label: "Closing the shift…", button: submit });
      });
      if (!report) return;
      state.shift = null;
      await load();
      element.prepend(zPanel(report));
    });
    return panel("Close the shift", form);
  };

  const zPanel = (report) => {
    const message = messageLine();
    return h(
      "section",
      { class: "panel", dataset: { test: "z-report" } },
      h("h2", {}, `Z report · shift ${report.shift.number}`),
      h("p", { class: "big" }, "Over / short: ", overShort(report.drawer && report.drawer.overShortCents)),
      reportView(report),
      printButtons(report.shift.id, message),
      message,
    );
  };

  const printButtons = (shiftId, message) => {
    const print = h("button", {
      onclick: async () => {
        try {
          await api.post(`/shifts/${shiftId}/report/print`, undefined, { label: "Printing…", button: print });
          message.show(null);
        } catch (error) {
          message.show(error.message);
        }
      },
    }, "Print on the receipt printer");
    return h("div", { class: "row no-print" }, print, h("button", { onclick: () => window.print() }, "Print this page"));
  };

  const pastPanel = (shifts) => {
    const message = messageLine();
    const shown = h("div", {});
    return panel(
      "Past shifts",
      dataTable(
        [{ title: "Shift", num: true }, { title: "Opened" }, { title: "Closed" }, { title: "Counted", num: true }, { title: "Expected", num: true }, { title: "" }],
        shifts.map((s) => [
          String(s.number),
          `${when(s.openedAt)} · ${s.openedByName}`,
          s.closedAt ? `${when(s.closedAt)} · ${s.closedByName || ""}` : "Open",
          s.countedCashCents === null || s.countedCashCents === undefined ? "—" : formatMoney(s.countedCashCents),
          s.expectedCashCents === null || s.expectedCashCents === undefined ? "—" : formatMoney(s.expectedCashCents),
          s.closedAt
            ? h("button", {
                onclick: async (event) => {
                  try {
                    const report = await api.get(`/shifts/${s.id}/report`, { label: "Loading the Z report…", button: event.currentTarget });
                    clear(shown, zPanel(report));
                  } catch (error) {
                    message.show(error.message);
                  }
                },
              }, "Z report")
            : "",
        ]),
        { empty: "No shifts yet.", test: "past-shifts" },
      ),
      message,
      shown,
    );
  };

  loading(element, load);
  return { element, reload: () => loading(element, load) };
}
