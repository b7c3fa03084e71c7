// The floor: areas as tabs, each table with who sits there (the open order's number and total,
// the kitchen's progress, a printed bill, a join). Kept live by the frame's event stream.
import { h, clear, showLoadFailure } from "../lib/dom.js";
import { formatMoney } from "../lib/money.js";

const KITCHEN = { new: "Sent to the kitchen", preparing: "Preparing", ready: "Food ready" };

export function floorPage({ api, state }) {
  const page = h("div", { class: "stack", dataset: { screen: "floor" } });
  let areaId = null;
  let floor = null;

  const render = () => {
    if (!floor.areas.length) {
      return clear(page, h("h1", {}, "Floor"), h("p", { class: "empty" }, "No areas yet. A manager adds areas and tables in the back office."), h("button", { class: "primary", dataset: { test: "new-takeaway" }, onclick: () => state.open("/order") }, "New takeaway"));
    }
    if (!floor.areas.some((a) => a.id === areaId)) areaId = floor.areas[0].id;
    const names = new Map(floor.tables.map((t) => [t.id, t.name]));
    const tabs = h(
      "div",
      { class: "tabs", role: "tablist" },
      floor.areas.map((area) =>
        h("button", { role: "tab", "aria-selected": String(area.id === areaId), dataset: { areaId: area.id }, onclick: () => { areaId = area.id; render(); } }, area.name),
      ),
    );
    const tables = floor.tables.filter((t) => t.areaId === areaId);
    const takeaway = h("button", { class: "primary", dataset: { test: "new-takeaway" }, onclick: () => state.open("/order") }, "New takeaway");
    clear(
      page,
      h("div", { class: "floor-head" }, tabs, takeaway),
      tables.length
        ? h("div", { class: "tables" }, tables.map((t) => tableTile(t, names, openTable)))
        : h("p", { class: "empty" }, "No tables in this area."),
    );
  };

  // A free table starts a new order; a taken one opens its order (a joined one, its host's).
  const openTable = (table) => {
    const host = table.joinedTo ? floor.tables.find((t) => t.id === table.joinedTo) || table : table;
    if (host.openOrderId) state.open(`/order?id=${encodeURIComponent(host.openOrderId)}`);
    else state.open(`/order?table=${encodeURIComponent(host.id)}`);
  };

  const load = async () => {
    try {
      floor = await api.get("/floor", { label: "Loading the floor…" });
      render();
    } catch (error) {
      showLoadFailure(page, error, load);
    }
  };
  load();
  return { element: page, reload: load, topics: ["tables", "orders"] };
}

function tableTile(table, names, onOpen) {
  const occupied = Boolean(table.openOrderId);
  const state = table.joinedTo
    ? `Joined to ${names.get(table.joinedTo) || "another table"}`
    : occupied
      ? [`Order ${table.openOrderNumber}`, formatMoney(table.openOrderTotalCents || 0), KITCHEN[table.kitchenStatus], table.billPrinted ? "Bill printed" : null].filter(Boolean).join(" · ")
      : `Free · ${table.seats} seats`;
  const classes = ["table", occupied ? "busy" : "free", table.kitchenStatus === "ready" ? "ready" : "", table.joinedTo ? "joined" : ""].join(" ");
  return h(
    "button",
    { class: classes, dataset: { tableId: table.id, test: "table", occupied: String(occupied) }, "aria-label": `${table.name}: ${state}`, onclick: () => onOpen(table) },
    h("span", { class: "name" }, table.name),
    h("span", { class: "state" }, state),
  );
}
