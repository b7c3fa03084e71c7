// The cash shift from the manager's side: open it with a float, cash in and out, the X report
// while it runs, closing it with the counted cash (typed, or counted note by note and coin by
// coin) into the Z report with its over/short, printing either, and the past shifts.
import { h, clear, messageLine } from "../../lib/dom.js";
import { field } from "../../lib/forms.js";
import { formatMoney, parseMoney, moneyInput } from "../../lib/money.js";
import { panel, dataTable, runForm, loading, LocalRefusal, when } from "./parts.js";
import { reportView, overShort } from "./report_view.js";
import { confirmClose } from "./close_confirm.js";
import { t } from "../../lib/i18n.js";
import { paths } from "../../lib/paths.js";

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
  const element = h("div", { class: "stack" });
  const currency = state.location && state.location.currency;

  const load = async () => {
    const [current, past] = await Promise.all([api.get(paths.currentShift, { label: t("shift.loading") }), api.get(paths.shifts({ limit: 30 }), { label: t("common.loading") })]);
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
    const submit = h("button", { class: "primary", type: "submit" }, t("shift.open"));
    const form = h("form", { class: "inline", novalidate: true }, field(t("shift.float"), amount, "openingFloatCents"), submit);
    form.addEventListener("submit", async (event) => {
      event.preventDefault();
      const shift = await runForm(form, message, () => {
        const cents = parseMoney(amount.value || "0");
        if (cents === null) throw new LocalRefusal(new Map([["openingFloatCents", "invalid"]]));
        return api.post(paths.shifts(), { openingFloatCents: cents }, { label: t("shift.opening"), button: submit });
      });
      if (!shift) return;
      state.shift = shift;
      await load();
    });
    return panel(t("shift.no_open"), form, message);
  };

  const currentPanel = (shift, movements) => {
    const message = messageLine();
    const x = h("div", {});
    const showX = h("button", {
      dataset: { test: "x-report" },
      onclick: async () => {
        try {
          const report = await api.get(paths.shiftReport(shift.id), { label: t("shifts_admin.preparing_x"), button: showX });
          clear(x, h("h3", {}, t("shifts_admin.x_title", { when: when(report.generatedAt) })), reportView(report), printButtons(shift.id, message));
        } catch (error) {
          message.show(error.message);
        }
      },
    }, t("shifts_admin.x_report"));
    return panel(
      t("shifts_admin.current_title", { number: shift.number }),
      h("p", {}, t("shifts_admin.opened_line", { name: shift.openedByName, when: when(shift.openedAt), float: formatMoney(shift.openingFloatCents) })),
      dataTable(
        [{ title: t("shifts_admin.when") }, { title: "" }, { title: t("report.amount"), num: true }, { title: t("shifts_admin.reason") }, { title: t("shifts_admin.who") }],
        movements.map((m) => [when(m.createdAt), m.kind === "in" ? t("shift.in") : t("shift.out"), formatMoney(m.amountCents), m.reason || "", m.staffName]),
        { empty: t("shifts_admin.no_movements"), test: "cash-movements" },
      ),
      h("div", { class: "row no-print" }, showX),
      message,
      x,
    );
  };

  const cashPanel = (shift) => {
    const message = messageLine();
    const kind = h("select", {}, h("option", { value: "in" }, t("report.cash_in")), h("option", { value: "out" }, t("report.cash_out")));
    const amount = h("input", { inputmode: "decimal", autocomplete: "off" });
    const reason = h("input", { autocomplete: "off", placeholder: t("shifts_admin.reason_hint") });
    const submit = h("button", { class: "primary", type: "submit", dataset: { test: "cash-submit" } }, t("shifts_admin.record"));
    const form = h("form", { class: "inline", novalidate: true }, field("", kind, "kind"), field(t("report.amount"), amount, "amountCents"), field(t("shifts_admin.reason"), reason, "reason"), submit);
    form.addEventListener("submit", async (event) => {
      event.preventDefault();
      const done = await runForm(form, message, () => {
        const cents = parseMoney(amount.value);
        if (cents === null) throw new LocalRefusal(new Map([["amountCents", "invalid"]]));
        return api.post(paths.shiftCashMovements(shift.id), { kind: kind.value, amountCents: cents, reason: reason.value }, { label: t("common.saving"), button: submit });
      });
      if (done) await load();
    });
    return panel(t("shift.movements"), form, message);
  };

  const closePanel = (shift) => {
    const message = messageLine();
    const counted = h("input", { inputmode: "decimal", autocomplete: "off", dataset: { test: "counted-cash" } });
    const notes = h("input", { autocomplete: "off" });
    const denominations = DENOMINATIONS[currency] || [];
    // Counting note by note fills the total; typing the total still works without it.
    const quick = denominations.map((value) => {
      const input = h("input", { inputmode: "numeric", autocomplete: "off", placeholder: "0", "aria-label": t("shifts_admin.how_many", { value: formatMoney(value) }), dataset: { value: String(value) } });
      input.addEventListener("input", () => {
        const total = quick.reduce((sum, q) => sum + (Number.parseInt(q.input.value, 10) || 0) * q.value, 0);
        counted.value = moneyInput(total);
      });
      return { value, input };
    });
    const submit = h("button", { class: "primary", type: "submit", dataset: { test: "close-shift" } }, t("close.yes"));
    const form = h(
      "form",
      { class: "stack", novalidate: true },
      quick.length ? h("details", {}, h("summary", {}, t("shifts_admin.quick_count")), h("div", { class: "figures" }, quick.map((q) => h("label", { class: "field" }, formatMoney(q.value), q.input)))) : null,
      h("div", { class: "inline" }, field(t("shifts_admin.counted"), counted, "countedCashCents"), field(t("shifts_admin.notes"), notes, "notes")),
      message,
      submit,
    );
    form.addEventListener("submit", async (event) => {
      event.preventDefault();
      const report = await runForm(form, message, async () => {
        const cents = parseMoney(counted.value);
        // An empty field asks for the count; a typed one that is no amount says so.
        if (cents === null) throw new LocalRefusal(new Map([["countedCashCents", counted.value.trim() ? "invalid" : "required"]]));
        if (!(await confirmClose(api, shift.id, cents, () => state.open("/orders")))) return undefined;
        return api.post(paths.shiftClose(shift.id), { countedCashCents: cents, notes: notes.value.trim() || null }, { label: t("shifts_admin.closing"), button: submit });
      });
      if (!report) return;
      state.shift = null;
      await load();
      const z = zPanel(report);
      element.prepend(z);
      // The Z report is what the close made: the page opens on its top, not where the form was.
      z.scrollIntoView({ block: "start" });
    });
    return panel(t("close.yes"), form);
  };

  const zPanel = (report) => {
    const message = messageLine();
    return h(
      "section",
      { class: "panel", dataset: { test: "z-report" } },
      h("h2", { dataset: { test: "z-title" } }, t("shifts_admin.z_title", { number: report.shift.number, when: when(report.shift.closedAt || report.generatedAt) })),
      h("p", { class: "big" }, `${t("report.over_short")}: `, overShort(report.drawer && report.drawer.overShortCents)),
      reportView(report),
      printButtons(report.shift.id, message),
      message,
    );
  };

  const printButtons = (shiftId, message) => {
    const print = h("button", {
      onclick: async () => {
        try {
          await api.post(paths.shiftReportPrint(shiftId), undefined, { label: t("shifts_admin.printing"), button: print });
          message.show(null);
        } catch (error) {
          message.show(error.message);
        }
      },
    }, t("shifts_admin.print_receipt"));
    return h("div", { class: "row no-print" }, print, h("button", { onclick: () => window.print() }, t("shifts_admin.print_page")));
  };

  const pastPanel = (shifts) => {
    const message = messageLine();
    const shown = h("div", {});
    return panel(
      t("shifts_admin.past"),
      dataTable(
        [{ title: t("shifts_admin.shift"), num: true }, { title: t("shifts_admin.opened") }, { title: t("shifts_admin.closed") }, { title: t("report.counted"), num: true }, { title: t("report.expected"), num: true }, { title: "" }],
        shifts.map((s) => [
          String(s.number),
          `${when(s.openedAt)} · ${s.openedByName}`,
          s.closedAt ? `${when(s.closedAt)} · ${s.closedByName || ""}` : t("shifts_admin.still_open"),
          s.countedCashCents === null || s.countedCashCents === undefined ? "—" : formatMoney(s.countedCashCents),
          s.expectedCashCents === null || s.expectedCashCents === undefined ? "—" : formatMoney(s.expectedCashCents),
          s.closedAt
            ? h("button", {
                onclick: async (event) => {
                  try {
                    const report = await api.get(paths.shiftReport(s.id), { label: t("common.loading"), button: event.currentTarget });
                    clear(shown, zPanel(report));
                  } catch (error) {
                    message.show(error.message);
                  }
                },
              }, t("shifts_admin.z_report"))
            : "",
        ]),
        { empty: t("shifts_admin.no_shifts"), test: "past-shifts" },
      ),
      message,
      shown,
    );
  };

  loading(element, load);
  return { element, reload: () => loading(element, load) };
}
