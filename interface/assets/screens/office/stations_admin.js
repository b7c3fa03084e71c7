// The work areas (kitchen, bar, grill): each one's name, the printers its tickets go to, what
// its products do while it is closed, open or closed, its screen's warning times, the fallback
// flag, and the menu categories it makes. The fallback is never closed nor archived (the hub
// refuses it); the panel offers neither.
import { h, messageLine } from "../../lib/dom.js";
import { t } from "../../lib/i18n.js";
import { field } from "../../lib/forms.js";
import { panel, runForm, archiveButton } from "./parts.js";
import { paths } from "../../lib/paths.js";

const NAME_LIMIT = "40";

function printerChecks(printers, chosen, owner) {
  if (!printers.length) return h("p", { class: "muted" }, t("floor_admin.no_printers"));
  return h(
    "div",
    { class: "row wrap", dataset: { field: "printerIds" } },
    printers.map((p) => h("label", { class: "check" }, h("input", { type: "checkbox", value: p.id, checked: chosen.includes(p.id), "aria-label": `${owner}: ${t("floor_admin.printers")} ${p.name}` }), p.name)),
  );
}
const checkedIds = (box) => [...box.querySelectorAll("input[type=checkbox]:checked")].map((i) => i.value);

function whenClosedSelect(value) {
  return h("select", {}, ["reroute", "hide"].map((v) => h("option", { value: v, selected: v === value }, t(`floor_admin.${v}`))));
}

export function stationsPanel(api, stations, printers, menu, changed) {
  const message = messageLine();
  const cards = stations.map((s) => stationCard(api, s, printers, menu, message, changed));

  const name = h("input", { maxlength: NAME_LIMIT, dataset: { test: "new-station-name" } });
  const whenClosed = whenClosedSelect("reroute");
  const checks = printerChecks(printers, [], t("floor_admin.add_station"));
  const add = h("button", { type: "submit", class: "primary", dataset: { test: "add-station" } }, t("floor_admin.add_station"));
  const form = h(
    "form",
    { class: "sub", novalidate: true, dataset: { test: "new-station" } },
    h("div", { class: "inline" }, field(t("floor_admin.station_name"), name, "name"), field(t("floor_admin.when_closed"), whenClosed, "whenClosed")),
    h("div", { class: "stack tight" }, h("strong", {}, t("floor_admin.printers")), checks, h("p", { class: "field-error", dataset: { errorFor: "printerIds" }, hidden: true })),
    add,
  );
  form.addEventListener("submit", async (event) => {
    event.preventDefault();
    const done = await runForm(form, message, () => api.post(paths.stations, { name: name.value, whenClosed: whenClosed.value, printerIds: printers.length ? checkedIds(checks) : [] }, { button: add }));
    if (done) changed();
  });
  return panel(
    t("floor_admin.stations"),
    h("p", { class: "muted" }, t("floor_admin.stations_hint")),
    cards.length ? h("div", { class: "stack", dataset: { test: "stations" } }, cards) : h("p", { class: "empty muted" }, t("floor_admin.no_stations")),
    message,
    form,
  );
}

function stationCard(api, s, printers, menu, message, changed) {
  const inputs = {
    name: h("input", { value: s.name, maxlength: NAME_LIMIT }),
    whenClosed: whenClosedSelect(s.whenClosed),
    warnMinutes: h("input", { type: "number", value: String(s.warnMinutes), min: "1", max: "240" }),
    lateMinutes: h("input", { type: "number", value: String(s.lateMinutes), min: "1", max: "240" }),
  };
  const checks = printerChecks(printers, s.printerIds, s.name);
  const save = h("button", { type: "submit", class: "primary" }, t("common.save"));
  const form = h("form", { class: "sub", novalidate: true, dataset: { test: "station", stationId: s.id, fallback: String(s.isFallback) } });

  const makes = h(
    "div",
    { class: "row wrap", dataset: { test: "station-makes" } },
    menu.categories.map((c) =>
      h("label", { class: "check" }, h("input", { type: "checkbox", value: c.id, checked: c.stationId === s.id, onchange: (e) => setMaker(e.currentTarget, c) }), c.name),
    ),
  );
  // A category made here goes to the fallback when unticked (its products follow it unless they
  // name a work area of their own).
  const setMaker = async (box, category) => {
    const done = await runForm(form, message, () => api.patch(paths.category(category.id), { stationId: box.checked ? s.id : null }));
    if (done === undefined) box.checked = !box.checked;
    else changed();
  };
  const ownProducts = menu.products.filter((p) => p.stationId === s.id).map((p) => p.name);

  const openClose = h("button", { type: "button", dataset: { test: s.isOpen ? "close-station" : "open-station" }, hidden: s.isFallback }, s.isOpen ? t("floor_admin.close_it") : t("floor_admin.open_it"));
  openClose.addEventListener("click", async () => {
    const done = await runForm(form, message, () => api.post((s.isOpen ? paths.stationClose : paths.stationOpen)(s.id), undefined, { button: openClose }));
    if (done) changed();
  });
  const fallback = h("button", { type: "button", dataset: { test: "make-fallback" }, hidden: s.isFallback }, t("floor_admin.make_fallback"));
  fallback.addEventListener("click", async () => {
    const done = await runForm(form, message, () => api.patch(paths.station(s.id), { isFallback: true }, { button: fallback }));
    if (done) changed();
  });
  const ask = { title: t("floor_admin.archive_station", { name: s.name }), text: t("floor_admin.archive_station_text") };
  const archive = archiveButton(api, { path: paths.station(s.id), ask, form, message, done: changed, test: "archive-station", hidden: s.isFallback });

  form.append(
    h(
      "div",
      { class: "row wrap" },
      h("strong", { class: "grow" }, s.name),
      s.isFallback ? h("span", { class: "badge", dataset: { test: "fallback-badge" } }, t("floor_admin.fallback")) : null,
      h("span", { class: s.isOpen ? "badge ok" : "badge late", dataset: { test: "station-state" } }, s.isOpen ? t("floor_admin.is_open") : t("floor_admin.is_closed")),
    ),
    h(
      "div",
      { class: "inline" },
      field(t("floor_admin.station_name"), inputs.name, "name"),
      field(t("floor_admin.when_closed"), inputs.whenClosed, "whenClosed"),
      field(t("floor_admin.warn_minutes"), inputs.warnMinutes, "warnMinutes"),
      field(t("floor_admin.late_minutes"), inputs.lateMinutes, "lateMinutes"),
    ),
    h("div", { class: "stack tight" }, h("strong", {}, t("floor_admin.printers")), checks, h("p", { class: "field-error", dataset: { errorFor: "printerIds" }, hidden: true })),
    h(
      "div",
      { class: "stack tight" },
      h("strong", {}, t("floor_admin.makes")),
      menu.categories.length ? makes : null,
      ownProducts.length ? h("p", { class: "muted" }, ownProducts.join(", ")) : null,
      s.isFallback ? h("p", { class: "muted" }, t("floor_admin.makes_nothing")) : null,
      h("p", { class: "muted small" }, t("floor_admin.makes_hint")),
    ),
    h("div", { class: "row wrap" }, save, openClose, fallback, archive),
  );
  form.addEventListener("submit", async (event) => {
    event.preventDefault();
    const body = {
      name: inputs.name.value,
      whenClosed: inputs.whenClosed.value,
      warnMinutes: Number(inputs.warnMinutes.value),
      lateMinutes: Number(inputs.lateMinutes.value),
    };
    if (printers.length) body.printerIds = checkedIds(checks);
    const done = await runForm(form, message, () => api.patch(paths.station(s.id), body, { button: save }));
    if (done) changed();
  });
  return form;
}
