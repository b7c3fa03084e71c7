// Printers and receipts (the owner's): network, USB device and Bluetooth printers with whether
// each answers now, a test page, a change of name or address, a removal asked first, which work
// areas print where, and the receipt's header and footer with a preview of how a receipt will read.
import { h, clear, messageLine } from "../../lib/dom.js";
import { field, showFieldErrors, clearFieldErrors } from "../../lib/forms.js";
import { openDialog, confirmDialog } from "../../components/dialog.js";
import { formatMoney } from "../../lib/money.js";
import { panel, dataTable, runForm, loading } from "./parts.js";
import { t, wordsWhenDrawn } from "../../lib/i18n.js";
import { paths } from "../../lib/paths.js";

const KINDS = wordsWhenDrawn(() => ({ network: t("printers.network_ip_port"), device: t("printers.usb_device_file"), bluetooth: t("printers.bluetooth") }));

export function printersSection({ api, state }) {
  const restaurant = (state && state.location && state.location.name) || "";
  const element = h("div", { class: "stack" });
  const load = async () => {
    const [printers, status, stations, receipt] = await Promise.all([
      api.get(paths.printers, { label: t("printers.loading_the_printers") }),
      api.get(paths.printersStatus, { label: t("printers.asking_the_printers") }).catch(() => []),
      api.get(paths.stations, { label: t("common.loading_stations") }),
      api.get(paths.receiptSettings, { label: t("printers.loading_the_receipt") }),
    ]);
    clear(element, printersPanel(printers, status, stations), addPanel(), stationsPanel(printers, stations), receiptPanel(receipt));
  };

  const printersPanel = (printers, status, stations) => {
    const message = messageLine("info");
    const online = new Map(status.map((s) => [s.id, s.online]));
    const act = (run, done) => async (event) => {
      try {
        await run(event.currentTarget);
        if (done) message.show(done);
        else await load();
      } catch (error) {
        message.show(error.message);
      }
    };
    // A question or a dialog first: the list is drawn again only once something changed.
    const ask = (run) => async (event) => {
      try {
        await run(event.currentTarget);
      } catch (error) {
        message.show(error.message);
      }
    };
    return panel(
      t("printers.printers"),
      dataTable(
        [{ title: t("printers.printer") }, { title: t("common.kind") }, { title: t("printers.address") }, { title: t("printers.paper") }, { title: t("printers.receipts") }, { title: t("printers.answers") }, { title: "" }],
        printers.map((p) => [
          p.name,
          KINDS()[p.kind] || p.kind,
          p.address,
          `${p.paperMm} mm`,
          [p.isReceipt ? t("printers.receipts") : "", p.opensDrawer ? t("printers.drawer") : ""].filter(Boolean).join(" · ") || "—",
          online.has(p.id) ? h("span", { class: online.get(p.id) ? "over" : "short" }, online.get(p.id) ? t("printers.printer_online") : t("printers.printer_offline")) : "—",
          h(
            "div",
            { class: "row" },
            h("button", { onclick: act((button) => api.post(paths.printerTest(p.id), undefined, { label: t("printers.printing_test"), button }), t("printers.test_sent", { name: p.name })) }, t("printers.test_page")),
            h("button", { dataset: { test: "edit-printer", printerId: p.id }, onclick: ask(() => editPrinter(p)) }, t("common.edit")),
            h("button", { class: "danger", dataset: { test: "remove-printer", printerId: p.id }, onclick: ask((button) => removePrinter(p, stations, button)) }, t("common.remove")),
          ),
        ]),
        { empty: t("printers.no_printers_yet"), test: "printers" },
      ),
      message,
    );
  };

  // A removal cannot be undone from here and takes the printer from every work area printing on
  // it, so it asks first, naming them; answers once the list is loaded again (or nothing changed).
  const removePrinter = async (printer, stations, button) => {
    const areas = stations.filter((s) => (s.printerIds || []).includes(printer.id)).map((s) => s.name);
    const text = [h("p", {}, t("printers.remove_text", { name: printer.name })), h("p", { dataset: { test: "remove-printer-areas" } }, areas.length ? t("printers.remove_areas", { areas: areas.join(", ") }) : t("printers.remove_no_areas"))];
    const yes = await confirmDialog({ title: t("printers.remove_title", { name: printer.name }), text, yes: t("common.remove"), danger: true, test: "remove-printer-confirm" });
    if (!yes) return;
    await api.del(paths.printer(printer.id), { label: t("printers.removing"), button });
    await load();
  };

  // Its name and address changed in place: the printer keeps its work areas and its roles.
  const editPrinter = (printer) =>
    new Promise((resolve) => {
      const name = h("input", { autocomplete: "off", maxlength: "40", value: printer.name });
      const address = h("input", { autocomplete: "off", value: printer.address });
      const form = h("form", { class: "stack", novalidate: true }, field(t("common.name"), name, "name"), field(t("printers.address"), address, "address"));
      const save = h("button", { type: "submit", class: "primary", dataset: { test: "edit-printer-save" } }, t("common.save"));
      form.append(save);
      let saved = false;
      const dialog = openDialog({ title: t("printers.edit_title", { name: printer.name }), test: "edit-printer-dialog", body: [form], onClose: () => resolve(saved ? load() : undefined) });
      form.addEventListener("submit", async (event) => {
        event.preventDefault();
        dialog.message.show(null);
        clearFieldErrors(form);
        const body = { name: name.value, kind: printer.kind, address: address.value, paperMm: printer.paperMm, isReceipt: printer.isReceipt, opensDrawer: printer.opensDrawer };
        try {
          await api.put(paths.printer(printer.id), body, { label: t("common.saving"), button: save });
          saved = true;
          dialog.close();
        } catch (error) {
          const fields = error.fields || new Map();
          const unplaced = showFieldErrors(form, fields);
          dialog.message.show(fields.size ? [t("common.check_fields"), ...unplaced].join(" ") : error.message);
        }
      });
    });

  const addPanel = () => {
    const message = messageLine();
    const inputs = {
      name: h("input", { autocomplete: "off", maxlength: "40" }),
      kind: h("select", {}, Object.entries(KINDS()).map(([v, label]) => h("option", { value: v }, label))),
      address: h("input", { autocomplete: "off", placeholder: "192.168.1.50:9100" }),
      paperMm: h("select", {}, h("option", { value: "80" }, "80 mm"), h("option", { value: "58" }, "58 mm")),
      isReceipt: h("input", { type: "checkbox" }),
      opensDrawer: h("input", { type: "checkbox" }),
    };
    const found = h("div", { class: "row" });
    const scan = h("button", {
      type: "button",
      onclick: async () => {
        try {
          const devices = await api.get(paths.bluetoothPrinters, { label: t("printers.looking_bluetooth"), button: scan });
          clear(found, devices.length ? devices.map((d) => h("button", { type: "button", onclick: () => { inputs.kind.value = "bluetooth"; inputs.address.value = d.id; if (!inputs.name.value) inputs.name.value = d.name || ""; } }, `${d.name || d.id}${d.likelyPrinter ? t("printers.likely_printer_suffix") : ""}`)) : h("span", { class: "muted" }, t("printers.none_found")));
        } catch (error) {
          message.show(error.message);
        }
      },
    }, t("printers.find_bluetooth_printers"));
    inputs.kind.addEventListener("change", () => (inputs.address.placeholder = { network: "192.168.1.50:9100", device: "/dev/usb/lp0", bluetooth: t("printers.choose_below") }[inputs.kind.value]));
    const submit = h("button", { class: "primary", type: "submit", dataset: { test: "add-printer" } }, t("printers.add_printer"));
    const form = h(
      "form",
      { class: "stack", novalidate: true },
      h("div", { class: "inline" }, field(t("common.name"), inputs.name, "name"), field(t("printers.connected_by"), inputs.kind, "kind"), field(t("printers.address"), inputs.address, "address"), field(t("printers.paper"), inputs.paperMm, "paperMm")),
      h("div", { class: "row" }, h("label", { class: "check" }, inputs.isReceipt, t("printers.prints_receipts")), h("label", { class: "check" }, inputs.opensDrawer, t("printers.opens_drawer")), scan),
      found,
      message,
      submit,
    );
    form.addEventListener("submit", async (event) => {
      event.preventDefault();
      const body = { name: inputs.name.value, kind: inputs.kind.value, address: inputs.address.value, paperMm: Number(inputs.paperMm.value), isReceipt: inputs.isReceipt.checked, opensDrawer: inputs.opensDrawer.checked };
      const done = await runForm(form, message, () => api.post(paths.printers, body, { label: t("printers.adding_the_printer"), button: submit }));
      if (done) await load();
    });
    return panel(t("printers.add_a_printer"), form);
  };

  // Each work area's tickets go to the printers ticked on its row.
  const stationsPanel = (printers, stations) => {
    const message = messageLine();
    if (!printers.length) return null;
    return panel(
      t("printers.work_areas"),
      dataTable(
        [{ title: t("common.work_area") }, ...printers.map((p) => ({ title: p.name }))],
        stations.map((s) => [
          s.name,
          ...printers.map((p) =>
            h("input", {
              type: "checkbox",
              checked: s.printerIds.includes(p.id),
              "aria-label": t("printers.prints_on", { station: s.name, printer: p.name }),
              onchange: async (event) => {
                const ids = printers.filter((q) => (q.id === p.id ? event.target.checked : s.printerIds.includes(q.id))).map((q) => q.id);
                try {
                  await api.patch(paths.station(s.id), { printerIds: ids }, { label: t("common.saving") });
                  s.printerIds = ids;
                  message.show(null);
                } catch (error) {
                  event.target.checked = !event.target.checked;
                  message.show(error.message);
                }
              },
            }),
          ),
        ]),
        { empty: t("printers.no_work_areas") },
      ),
      message,
    );
  };

  const receiptPanel = (receipt) => {
    const message = messageLine();
    const header = h("textarea", { rows: "3" });
    header.value = receipt.header || "";
    const footer = h("textarea", { rows: "3" });
    footer.value = receipt.footer || "";
    const autoPrint = h("input", { type: "checkbox", checked: receipt.autoPrint });
    const preview = h("div", { class: "z-report", dataset: { test: "receipt-preview" } });
    // A sample receipt at 48 characters (80 mm paper), the shape the printer gives it: the
    // restaurant's name first, centred, then the header.
    const paint = () => {
      const line = (left, right) => left + " ".repeat(Math.max(1, 48 - left.length - right.length)) + right;
      const centred = " ".repeat(Math.max(0, Math.floor((48 - restaurant.length) / 2))) + restaurant;
      preview.textContent = [centred.trimEnd(), header.value, "-".repeat(48), line(t("printers.2_x_sample_dish"), formatMoney(1000)), line(t("common.tax"), formatMoney(160)), line(t("printers.total"), formatMoney(1160)), "-".repeat(48), footer.value].filter((part) => part !== "").join("\n");
    };
    header.addEventListener("input", paint);
    footer.addEventListener("input", paint);
    paint();
    const submit = h("button", { class: "primary", type: "submit" }, t("common.save"));
    const form = h("form", { class: "stack", novalidate: true }, h("div", { class: "grid2" }, field(t("printers.header"), header, "header"), field(t("printers.footer"), footer, "footer")), h("label", { class: "check" }, autoPrint, t("printers.receipt_on_pay")), h("h3", {}, t("printers.preview")), preview, message, submit);
    form.addEventListener("submit", async (event) => {
      event.preventDefault();
      const done = await runForm(form, message, () => api.put(paths.receiptSettings, { header: header.value, footer: footer.value, autoPrint: autoPrint.checked }, { label: t("common.saving"), button: submit }));
      if (done) message.show(null);
    });
    return panel(t("printers.receipts"), form);
  };

  loading(element, load);
  return { element, reload: () => loading(element, load) };
}
