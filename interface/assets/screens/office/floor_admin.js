// The floor's upkeep: the areas (rename, order, archive), each area's tables (name, seats,
// order, another area, archive; a join shown as it stands) and the work areas. Every register's
// floor follows these changes through its own event stream; this section follows other
// devices' changes the same way, leaving a row someone is typing in as it is.
import { h, messageLine } from "../../lib/dom.js";
import { t } from "../../lib/i18n.js";
import { field } from "../../lib/forms.js";
import { panel, dataTable, cell, runForm, liveSection, holdWhenUsed, archiveButton } from "./parts.js";
import { stationsPanel } from "./stations_admin.js";
import { paths } from "../../lib/paths.js";

// The hub's limits, stated on the inputs so a refusal can say them.
const AREA_NAME_LIMIT = "40";
const TABLE_NAME_LIMIT = "20";
const MIN_SEATS = "1";
const MAX_SEATS = "50";

export function floorSection({ api }) {
  const element = h("div", { class: "stack" });
  let areaId = null; // the area whose tables are shown
  const read = () =>
    Promise.all([
      api.get(paths.floor, { label: t("common.loading") }),
      api.get(paths.stations, { label: t("common.loading") }),
      api.get(paths.printers, { label: t("common.loading") }),
      api.get(paths.menu, { label: t("common.loading") }),
    ]);
  const draw = ([floor, stations, printers, menu]) => {
    if (!floor.areas.some((a) => a.id === areaId)) areaId = floor.areas.length ? floor.areas[0].id : null;
    return [
      holdWhenUsed(areasPanel(api, floor, changed)),
      holdWhenUsed(tablesPanel(api, floor, areaId, (id) => { areaId = id; view.reload(); }, changed)),
      holdWhenUsed(stationsPanel(api, stations, printers, menu, changed)),
    ];
  };
  const view = liveSection(element, read, draw);
  const changed = () => view.reload();
  view.reload();
  return { element, refresh: view.refresh, topics: ["tables", "menu"] };
}

// New sorts for `list` with the item at `index` moved by `step` (−1 up, +1 down): every item
// takes its place number, so repeated or gapped sorts become an order that a swap can change.
// Answers the items whose sort changes, with their new sort.
export function reorder(list, index, step) {
  const to = index + step;
  if (to < 0 || to >= list.length) return [];
  const order = [...list];
  [order[index], order[to]] = [order[to], order[index]];
  return order.map((item, sort) => ({ item, sort })).filter(({ item, sort }) => item.sort !== sort);
}

function moveButtons(onMove, index, count, name) {
  return [
    h("button", { type: "button", "aria-label": `${t("common.up")}: ${name}`, disabled: index === 0, dataset: { test: "move-up" }, onclick: (e) => onMove(-1, e.currentTarget) }, "↑"),
    h("button", { type: "button", "aria-label": `${t("common.down")}: ${name}`, disabled: index === count - 1, dataset: { test: "move-down" }, onclick: (e) => onMove(1, e.currentTarget) }, "↓"),
  ];
}

function areasPanel(api, floor, changed) {
  const message = messageLine();
  const tableCount = (id) => floor.tables.filter((x) => x.areaId === id).length;
  const rows = floor.areas.map((area, i) => {
    const name = h("input", { value: area.name, maxlength: AREA_NAME_LIMIT });
    const form = h("form", { class: "row", novalidate: true, dataset: { test: "area-row", areaId: area.id } });
    const save = h("button", { type: "submit" }, t("common.save"));
    form.append(cell(name, "name", t("floor_admin.area_name")), save);
    form.addEventListener("submit", async (event) => {
      event.preventDefault();
      const done = await runForm(form, message, () => api.patch(paths.area(area.id), { name: name.value, sort: area.sort }, { button: save }));
      if (done) changed();
    });
    const move = async (step, button) => {
      const moves = reorder(floor.areas, i, step);
      const done = await runForm(form, message, async () => {
        for (const { item, sort } of moves) await api.patch(paths.area(item.id), { name: item.name, sort }, { button });
        return true;
      });
      if (done) changed();
    };
    const ask = { title: t("floor_admin.archive_area", { name: area.name }), text: t("floor_admin.archive_area_text", { name: area.name }) };
    const archive = archiveButton(api, { path: paths.area(area.id), ask, form, message, done: changed, test: "archive-area" });
    return [form, String(tableCount(area.id)), h("div", { class: "row" }, moveButtons(move, i, floor.areas.length, area.name), archive)];
  });

  const name = h("input", { maxlength: AREA_NAME_LIMIT, dataset: { test: "new-area-name" } });
  const add = h("button", { type: "submit", class: "primary", dataset: { test: "add-area" } }, t("floor_admin.add_area"));
  const form = h("form", { class: "inline", novalidate: true }, field(t("floor_admin.area_name"), name, "name"), add);
  form.addEventListener("submit", async (event) => {
    event.preventDefault();
    const done = await runForm(form, message, () => api.post(paths.areas, { name: name.value }, { button: add }));
    if (done) changed();
  });
  return panel(
    t("floor_admin.areas"),
    h("p", { class: "muted" }, t("floor_admin.areas_hint")),
    dataTable([{ title: t("common.name") }, { title: t("floor_admin.tables"), num: true }, { title: "" }], rows, { empty: t("floor_admin.no_areas"), test: "areas" }),
    form,
    message,
  );
}

// What the table is doing now: the order on it, or the join it is part of.
function tableState(table, floor) {
  const name = (id) => (floor.tables.find((x) => x.id === id) || {}).name || "—";
  if (table.joinedTo) return t("floor_admin.joined_to", { host: name(table.joinedTo) });
  const guests = floor.tables.filter((x) => x.joinedTo === table.id).map((x) => x.name);
  const parts = [];
  if (table.openOrderId) parts.push(t("floor_admin.taken", { number: table.openOrderNumber }));
  if (guests.length) parts.push(t("floor_admin.hosts", { tables: guests.join(", ") }));
  return parts.length ? parts.join(" · ") : t("floor_admin.free");
}

function tablesPanel(api, floor, areaId, pickArea, changed) {
  const message = messageLine();
  if (!areaId) return panel(t("floor_admin.tables"), h("p", { class: "empty muted" }, t("floor_admin.pick_area")));
  const area = floor.areas.find((a) => a.id === areaId);
  const tabs = h(
    "div",
    { class: "tabs", role: "tablist", dataset: { test: "table-areas" } },
    floor.areas.map((a) => h("button", { type: "button", role: "tab", "aria-selected": String(a.id === areaId), dataset: { areaId: a.id }, onclick: () => pickArea(a.id) }, a.name)),
  );
  const tables = floor.tables.filter((x) => x.areaId === areaId);
  const rows = tables.map((table, i) => {
    const inputs = {
      name: h("input", { value: table.name, maxlength: TABLE_NAME_LIMIT }),
      seats: h("input", { type: "number", value: String(table.seats), min: MIN_SEATS, max: MAX_SEATS, inputmode: "numeric" }),
      areaId: h("select", {}, floor.areas.map((a) => h("option", { value: a.id, selected: a.id === table.areaId }, a.name))),
    };
    const form = h("form", { class: "cells", novalidate: true, style: "grid-template-columns: minmax(8em, 2fr) minmax(5em, 1fr) minmax(8em, 2fr) auto", dataset: { test: "table-row", tableId: table.id } });
    const save = h("button", { type: "submit" }, t("common.save"));
    form.append(cell(inputs.name, "name", t("floor_admin.table_name")), cell(inputs.seats, "seats", t("floor_admin.seats")), cell(inputs.areaId, "areaId", t("floor_admin.move_to")), save);
    const body = (sort) => ({ areaId: inputs.areaId.value, name: inputs.name.value, seats: Number(inputs.seats.value), sort });
    form.addEventListener("submit", async (event) => {
      event.preventDefault();
      const done = await runForm(form, message, () => api.patch(paths.table(table.id), body(table.sort), { button: save }));
      if (done) changed();
    });
    const move = async (step, button) => {
      const moves = reorder(tables, i, step);
      const done = await runForm(form, message, async () => {
        for (const { item, sort } of moves) await api.patch(paths.table(item.id), { areaId: item.areaId, name: item.name, seats: item.seats, sort }, { button });
        return true;
      });
      if (done) changed();
    };
    const ask = { title: t("floor_admin.archive_table", { name: table.name }), text: t("floor_admin.archive_table_text", { name: table.name }) };
    const archive = archiveButton(api, { path: paths.table(table.id), ask, form, message, done: changed, test: "archive-table" });
    return [form, h("span", { dataset: { test: "table-state" } }, tableState(table, floor)), h("div", { class: "row" }, moveButtons(move, i, tables.length, table.name), archive)];
  });

  const name = h("input", { maxlength: TABLE_NAME_LIMIT, dataset: { test: "new-table-name" } });
  const seats = h("input", { type: "number", value: "4", min: MIN_SEATS, max: MAX_SEATS, inputmode: "numeric", dataset: { test: "new-table-seats" } });
  const add = h("button", { type: "submit", class: "primary", dataset: { test: "add-table" } }, t("floor_admin.add_table"));
  const form = h("form", { class: "inline", novalidate: true }, field(t("floor_admin.table_name"), name, "name"), field(t("floor_admin.seats"), seats, "seats"), add);
  form.addEventListener("submit", async (event) => {
    event.preventDefault();
    const done = await runForm(form, message, () => api.post(paths.tables, { areaId, name: name.value, seats: Number(seats.value) }, { button: add }));
    if (done) changed();
  });
  return panel(
    t("floor_admin.tables_in", { area: area.name }),
    tabs,
    dataTable([{ title: `${t("common.name")} · ${t("floor_admin.seats")} · ${t("floor_admin.area")}` }, { title: t("floor_admin.state") }, { title: "" }], rows, { empty: t("floor_admin.no_tables"), test: "tables" }),
    form,
    message,
  );
}
