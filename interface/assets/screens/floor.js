// The floor: areas as tabs, each table with who sits there (the open order's number and total,
// the kitchen's progress, a printed bill, a join). Kept live by the frame's event stream.
// "Join tables" seats one party at several tables: a tap on the table that hosts them, then on
// each table pushed against it; a tap on a joined table splits it off again.
import { h, clear, showLoadFailure, messageLine } from "../lib/dom.js";
import { formatMoney } from "../lib/money.js";
import { confirmDialog } from "../components/dialog.js";
import { toast } from "../components/toast.js";

const KITCHEN = { new: "Sent to the kitchen", preparing: "Preparing", ready: "Food ready" };

export function floorPage({ api, state }) {
  const page = h("div", { class: "stack", dataset: { screen: "floor" } });
  let areaId = null;
  let floor = null;
  const message = messageLine();
  let joining = false; // the join mode is on
  let host = null; // the table chosen to host the party, in join mode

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
    const joinMode = h("button", { "aria-pressed": String(joining), class: joining ? "on" : "", dataset: { test: "join-mode" }, onclick: () => { joining = !joining; host = null; message.show(null); render(); } }, joining ? "Done joining" : "Join tables");
    const hint = joining
      ? h("p", { class: "message info", dataset: { test: "join-hint" } }, host ? `Now tap the table to push against ${host.name}, or ${host.name} again to choose another.` : "Tap the table the party sits at. A tap on a joined table splits it off.")
      : null;
    clear(
      page,
      h("div", { class: "floor-head" }, tabs, joinMode, takeaway),
      hint,
      message,
      tables.length
        ? h("div", { class: joining ? "tables joining" : "tables" }, tables.map((t) => tableTile(t, names, joining ? joinTap : openTable, host && host.id === t.id)))
        : h("p", { class: "empty" }, "No tables in this area."),
    );
  };

  // A free table starts a new order; a taken one opens its order (a joined one, its host's).
  const openTable = (table) => {
    const host = table.joinedTo ? floor.tables.find((t) => t.id === table.joinedTo) || table : table;
    if (host.openOrderId) state.open(`/order?id=${encodeURIComponent(host.openOrderId)}`);
    else state.open(`/order?table=${encodeURIComponent(host.id)}`);
  };

  const joinTap = async (table) => {
    message.show(null);
    try {
      if (table.joinedTo) {
        const hostName = (floor.tables.find((t) => t.id === table.joinedTo) || {}).name || "its table";
        const yes = await confirmDialog({ title: `Split ${table.name}?`, text: `${table.name} leaves ${hostName}. The order stays at ${hostName}.`, yes: "Split", test: "split-confirm" });
        if (!yes) return;
        await api.post(`/tables/${table.id}/split`, undefined, { label: "Splitting the tables…" });
        toast(`${table.name} split from ${hostName}`, { test: "split" });
      } else if (!host || host.id === table.id) {
        host = host ? null : table;
        return render();
      } else {
        await api.post(`/tables/${host.id}/join`, { tableId: table.id }, { label: "Joining the tables…" });
        toast(`${table.name} joined to ${host.name}`, { test: "joined" });
      }
    } catch (error) {
      message.show(error.message);
      return;
    }
    await load();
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

function tableTile(table, names, onOpen, chosen = false) {
  const occupied = Boolean(table.openOrderId);
  const state = table.joinedTo
    ? `Joined to ${names.get(table.joinedTo) || "another table"}`
    : occupied
      ? [`Order ${table.openOrderNumber}`, formatMoney(table.openOrderTotalCents || 0), KITCHEN[table.kitchenStatus], table.billPrinted ? "Bill printed" : null].filter(Boolean).join(" · ")
      : `Free · ${table.seats} seats`;
  const classes = ["table", occupied ? "busy" : "free", table.kitchenStatus === "ready" ? "ready" : "", table.joinedTo ? "joined" : "", chosen ? "chosen" : ""].join(" ");
  return h(
    "button",
    { class: classes, "aria-pressed": chosen ? "true" : null, dataset: { tableId: table.id, test: "table", occupied: String(occupied), joinedTo: table.joinedTo || "" }, "aria-label": `${table.name}: ${state}`, onclick: () => onOpen(table) },
    h("span", { class: "name" }, table.name),
    h("span", { class: "state" }, state),
  );
}
