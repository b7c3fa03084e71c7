// First-run setup: the restaurant, its money and time, its tax rates and the owner's account.
// Before the restaurant is made, the choices that stay as they are for good are shown to confirm.
// The hub checks everything and answers every problem at once; each is shown beside its field.
import { h, busy, messageLine } from "../lib/dom.js";
import { confirmDialog } from "../components/dialog.js";
import { zonePlace } from "../lib/zone.js";
import { field, showFieldErrors, clearFieldErrors } from "../lib/forms.js";
import { t, setLanguage, language } from "../lib/i18n.js";
import { zonePicker } from "../components/zone_picker.js";
import { paths } from "../lib/paths.js";

const CURRENCIES = ["MXN", "USD", "CAD", "EUR", "GTQ", "COP", "PEN", "ARS", "CLP"];

// The form speaks this computer's language until the owner picks another one, and then that
// one: the screen is drawn again with what was typed kept.
export function setupScreen({ api, onDone, kept = null }) {
  const message = messageLine();
  const zone = Intl.DateTimeFormat().resolvedOptions().timeZone || "UTC";
  const picker = zonePicker(zone);
  const inputs = {
    restaurantName: h("input", { autocomplete: "off", maxlength: "80" }),
    currency: h("select", {}, CURRENCIES.map((code) => h("option", { value: code }, `${code} — ${t(`currency.${code}`)}`))),
    timezone: picker.input,
    locale: h("select", {}, h("option", { value: "en" }, "English"), h("option", { value: "es" }, "Español")),
    taxInclusive: h("input", { type: "checkbox" }),
    ownerName: h("input", { autocomplete: "off", maxlength: "60" }),
    ownerPin: h("input", { type: "password", inputmode: "numeric", autocomplete: "off", maxlength: "6" }),
  };
  const rates = h("div", { class: "stack" });
  const addRate = (name = "", percent = "", isDefault = false) => {
    const row = h("div", { class: "rate-row" });
    rates.append(row);
    row.append(
      h("input", { class: "rate-name", value: name, maxlength: "40", placeholder: t("setup.tax_name_placeholder"), "aria-label": t("setup.tax_name") }),
      h("input", { class: "rate-percent", value: percent, inputmode: "decimal", placeholder: "%", "aria-label": t("setup.tax_percent") }),
      h("label", { class: "check" }, h("input", { type: "radio", name: "default-rate", class: "rate-default", checked: isDefault }), t("setup.default")),
      h("button", { type: "button", class: "danger", "aria-label": t("setup.remove_rate"), onclick: () => { row.remove(); renumber(); } }, "✕"),
    );
    renumber();
  };
  // Each row's inputs carry their field paths, so the hub's "taxRates.1.rateBp" lands on row 2.
  const renumber = () => {
    [...rates.children].forEach((row, i) => {
      for (const [cls, member] of [["rate-name", "name"], ["rate-percent", "rateBp"]]) {
        const input = row.querySelector(`.${cls}`);
        input.dataset.field = `taxRates.${i}.${member}`;
        let slot = input.nextElementSibling;
        if (!slot || !slot.classList.contains("field-error")) {
          slot = h("p", { class: "field-error", hidden: true });
          const wrap = h("div", { class: "stack" });
          input.replaceWith(wrap);
          wrap.append(input, slot);
        }
        slot.dataset.errorFor = `taxRates.${i}.${member}`;
      }
    });
  };
  if (kept) for (const r of kept.taxRates) addRate(r.name, r.percent, r.isDefault);
  else addRate("IVA", "16", true);

  const submit = h("button", { class: "primary", type: "submit", dataset: { test: "setup-submit" } }, t("setup.finish"));
  const form = h(
    "form",
    { class: "stack", novalidate: true, dataset: { screen: "setup" } },
    h("h1", {}, t("setup.title")),
    field(t("setup.restaurant_name"), inputs.restaurantName, "restaurantName"),
    h("div", { class: "grid2" }, field(t("setup.currency"), inputs.currency, "currency"), field(t("setup.language"), inputs.locale, "locale")),
    field(t("setup.timezone"), inputs.timezone, "timezone"),
    picker.list,
    h("label", { class: "check" }, inputs.taxInclusive, t("setup.tax_inclusive")),
    h("h2", {}, t("setup.tax_rates")),
    rates,
    h("p", { class: "field-error", dataset: { errorFor: "taxRates" }, hidden: true }),
    h("button", { type: "button", onclick: () => addRate() }, t("setup.add_rate")),
    h("h2", {}, t("setup.owner")),
    h("div", { class: "grid2" }, field(t("setup.your_name"), inputs.ownerName, "ownerName"), field(t("setup.your_pin"), inputs.ownerPin, "ownerPin")),
    message,
    submit,
  );
  inputs.locale.value = kept ? kept.locale : language();
  if (kept) {
    for (const key of ["restaurantName", "currency", "timezone", "ownerName", "ownerPin"]) inputs[key].value = kept[key];
    inputs.taxInclusive.checked = kept.taxInclusive;
  }
  const screen = h("div", { class: "centre" }, h("div", { class: "card wide" }, form));
  inputs.locale.addEventListener("change", () => {
    const typed = {
      ...Object.fromEntries(["restaurantName", "currency", "timezone", "ownerName", "ownerPin", "locale"].map((k) => [k, inputs[k].value])),
      taxInclusive: inputs.taxInclusive.checked,
      taxRates: [...rates.children].map((row) => ({ name: row.querySelector(".rate-name").value, percent: row.querySelector(".rate-percent").value, isDefault: row.querySelector(".rate-default").checked })),
    };
    setLanguage(typed.locale);
    screen.replaceWith(setupScreen({ api, onDone, kept: typed }));
  });
  form.addEventListener("submit", async (event) => {
    event.preventDefault();
    message.show(null);
    clearFieldErrors(form);
    const local = new Map();
    const taxRates = [...rates.children].map((row, i) => {
      const percent = row.querySelector(".rate-percent").value.trim();
      const bp = percentToBasisPoints(percent);
      if (bp === null) local.set(`taxRates.${i}.rateBp`, "invalid");
      // A rate that is no number goes as -1, which the hub refuses too: the form is still
      // checked as a whole, and never saved with a rate the owner did not type.
      return { name: row.querySelector(".rate-name").value, rateBp: bp ?? -1, isDefault: row.querySelector(".rate-default").checked };
    });
    const body = {
      restaurantName: inputs.restaurantName.value,
      currency: inputs.currency.value,
      timezone: inputs.timezone.value,
      locale: inputs.locale.value,
      taxInclusive: inputs.taxInclusive.checked,
      taxRates,
      ownerName: inputs.ownerName.value,
      ownerPin: inputs.ownerPin.value,
    };
    // Back from the last look, the owner is in the form again, on its first field.
    if (!(await confirmFixed(inputs))) return inputs.restaurantName.focus();
    try {
      await api.post(paths.setup, body, { label: t("setup.setting_up"), button: submit, session: false });
      onDone();
    } catch (error) {
      const fields = new Map([...(error.fields || []), ...local]);
      const unplaced = showFieldErrors(form, fields);
      message.show(fields.size ? [t("common.check_fields"), ...unplaced].join(" ") : error.message);
    }
  });
  return screen;
}

// The name, language, currency, time zone and whether prices include tax are the restaurant's
// for good (nothing changes them once it is made): shown as chosen, with a way back to the form
// that holds the focus. Answers true when the owner confirms.
function confirmFixed(inputs) {
  const chosen = (select) => select.options[select.selectedIndex].textContent;
  const rows = [
    [t("setup.restaurant_name"), inputs.restaurantName.value.trim(), "restaurantName"],
    [t("setup.language"), chosen(inputs.locale), "locale"],
    [t("setup.currency"), chosen(inputs.currency), "currency"],
    [t("setup.timezone"), inputs.timezone.value.trim() ? zonePlace(inputs.timezone.value.trim(), inputs.locale.value) : "", "timezone"],
    [t("setup.prices"), inputs.taxInclusive.checked ? t("setup.tax_inclusive") : t("setup.tax_exclusive"), "taxInclusive"],
  ];
  return confirmDialog({
    title: t("setup.confirm_title"),
    test: "setup-confirm",
    yes: t("setup.confirm_yes"),
    no: t("setup.confirm_back"),
    text: [
      h("p", {}, t("setup.confirm_fixed")),
      h("dl", { class: "grid2 chosen" }, rows.flatMap(([label, value, test]) => [h("dt", {}, label), h("dd", { dataset: { test: `chosen-${test}` } }, value || "—")])),
      h("p", { class: "muted" }, t("setup.confirm_later")),
    ],
  });
}

// "16" -> 1600, "8.5" -> 850; at most two decimals.
function percentToBasisPoints(text) {
  const match = /^(\d{1,3})(?:[.,](\d{0,2}))?$/.exec(text);
  if (!match) return null;
  return Number(match[1]) * 100 + Number((match[2] || "").padEnd(2, "0"));
}
