// First-run setup: the restaurant, its money and time, its tax rates and the owner's account.
// The hub checks everything and answers every problem at once; each is shown beside its field.
import { h, busy, messageLine } from "../lib/dom.js";
import { field, showFieldErrors, clearFieldErrors } from "../lib/forms.js";

const CURRENCIES = [
  ["MXN", "Mexican peso"],
  ["USD", "US dollar"],
  ["CAD", "Canadian dollar"],
  ["EUR", "Euro"],
  ["GTQ", "Guatemalan quetzal"],
  ["COP", "Colombian peso"],
  ["PEN", "Peruvian sol"],
  ["ARS", "Argentine peso"],
  ["CLP", "Chilean peso"],
];

export function setupScreen({ api, onDone }) {
  const message = messageLine();
  const zone = Intl.DateTimeFormat().resolvedOptions().timeZone || "UTC";
  const inputs = {
    restaurantName: h("input", { autocomplete: "off" }),
    currency: h("select", {}, CURRENCIES.map(([code, name]) => h("option", { value: code }, `${code} — ${name}`))),
    timezone: h("input", { value: zone, autocomplete: "off" }),
    locale: h("select", {}, h("option", { value: "en" }, "English"), h("option", { value: "es" }, "Español")),
    taxInclusive: h("input", { type: "checkbox" }),
    ownerName: h("input", { autocomplete: "off" }),
    ownerPin: h("input", { type: "password", inputmode: "numeric", autocomplete: "off", maxlength: "6" }),
  };
  const rates = h("div", { class: "stack" });
  const addRate = (name = "", percent = "", isDefault = false) => {
    const row = h("div", { class: "rate-row" });
    rates.append(row);
    row.append(
      h("input", { class: "rate-name", value: name, placeholder: "Name (e.g. IVA)", "aria-label": "Tax name" }),
      h("input", { class: "rate-percent", value: percent, inputmode: "decimal", placeholder: "%", "aria-label": "Rate in percent" }),
      h("label", { class: "check" }, h("input", { type: "radio", name: "default-rate", class: "rate-default", checked: isDefault }), "Default"),
      h("button", { type: "button", class: "danger", "aria-label": "Remove this rate", onclick: () => { row.remove(); renumber(); } }, "✕"),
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
  addRate("IVA", "16", true);

  const submit = h("button", { class: "primary", type: "submit", dataset: { test: "setup-submit" } }, "Finish setup");
  const form = h(
    "form",
    { class: "stack", novalidate: true, dataset: { screen: "setup" } },
    h("h1", {}, "Set up your restaurant"),
    field("Restaurant name", inputs.restaurantName, "restaurantName"),
    h("div", { class: "grid2" }, field("Currency", inputs.currency, "currency"), field("Language", inputs.locale, "locale")),
    field("Time zone", inputs.timezone, "timezone"),
    h("label", { class: "check" }, inputs.taxInclusive, "Menu prices already include tax"),
    h("h2", {}, "Tax rates"),
    rates,
    h("p", { class: "field-error", dataset: { errorFor: "taxRates" }, hidden: true }),
    h("button", { type: "button", onclick: () => addRate() }, "Add a tax rate"),
    h("h2", {}, "Owner"),
    h("div", { class: "grid2" }, field("Your name", inputs.ownerName, "ownerName"), field("Your PIN (4–6 digits)", inputs.ownerPin, "ownerPin")),
    message,
    submit,
  );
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
    try {
      await api.post("/setup", body, { label: "Setting up…", button: submit, session: false });
      onDone();
    } catch (error) {
      const fields = new Map([...(error.fields || []), ...local]);
      const unplaced = showFieldErrors(form, fields);
      message.show(fields.size ? ["Check the marked fields.", ...unplaced].join(" ") : error.message);
    }
  });
  return h("div", { class: "centre" }, h("div", { class: "card wide" }, form));
}

// "16" -> 1600, "8.5" -> 850; at most two decimals.
function percentToBasisPoints(text) {
  const match = /^(\d{1,3})(?:[.,](\d{0,2}))?$/.exec(text);
  if (!match) return null;
  return Number(match[1]) * 100 + Number((match[2] || "").padEnd(2, "0"));
}
