// The floor: areas as tabs, each table with who sits there (the open order's number and total,
// the kitchen's progress, a printed bill, a join). Kept live by the frame's event stream.
// "Join tables" seats one party at several tables: a tap on the table that hosts them, then on
// each table pushed against it; a tap on a joined table splits it off again.
import { h, clear, showLoadFailure, messageLine } from "../lib/dom.js";
import { formatMoney } from "../lib/money.js";
import { confirmDialog } from "../components/dialog.js";
import { toast } from "../components/toast.js";
import { t, tn, wordsWhenDrawn } from "../lib/i18n.js";
import { paths } from "../lib/paths.js";
import { draftKey, readDraft } from "../lib/drafts.js";
import { unprintedAreas, forgetClosedAtTables } from "../lib/unprinted.js";

const KITCHEN = wordsWhenDrawn(() => ({ new: t("floor.sent_to_kitchen"), preparing: t("common.preparing"), ready: t("common.food_ready") }));

export function floorPage({ api, state }) {
  const page = h("div", { class: "stack", dataset: { screen: "floor" } });
  let areaId = null;
  let floor = null;
  const message = messageLine();
  let joining = false; // the join mode is on
  let host = null; // the table chosen to host the party, in join mode

  const render = () => {
    if (!floor.areas.length) {
      return clear(page, h("h1", {}, t("common.floor")), h("p", { class: "empty" }, t("floor.no_areas")), h("button", { class: "primary", dataset: { test: "new-takeaway" }, onclick: () => state.open("/order") }, t("common.new_takeaway")));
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
    const takeaway = h("button", { class: "primary", dataset: { test: "new-takeaway" }, onclick: () => state.open("/order") }, t("common.new_takeaway"));
    const joinMode = h("button", { "aria-pressed": String(joining), class: joining ? "on" : "", dataset: { test: "join-mode" }, onclick: () => { joining = !joining; host = null; message.show(null); render(); } }, joining ? t("floor.done_joining") : t("floor.join_tables"));
    const hint = joining
      ? h("p", { class: "message info", dataset: { test: "join-hint" } }, host ? t("floor.join_next", { host: host.name }) : t("floor.join_hint"))
      : null;
    clear(
      page,
      h("div", { class: "floor-head" }, tabs, joinMode, takeaway),
      hint,
      message,
      tables.length
        ? h("div", { class: joining ? "tables joining" : "tables" }, tables.map((t) => tableTile(t, names, joining ? joinTap : openTable, host && host.id === t.id)))
        : h("p", { class: "empty" }, t("floor.no_tables")),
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
        const hostName = (floor.tables.find((t) => t.id === table.joinedTo) || {}).name || t("floor.its_table");
        const yes = await confirmDialog({ title: t("floor.split_q", { name: table.name }), text: t("floor.split_text", { name: table.name, host: hostName }), yes: t("floor.split"), test: "split-confirm" });
        if (!yes) return;
        await api.post(paths.tableSplit(table.id), undefined, { label: t("floor.splitting_the_tables") });
        toast(t("floor.split_done", { name: table.name, host: hostName }), { test: "split" });
      } else if (!host || host.id === table.id) {
        host = host ? null : table;
        return render();
      } else {
        await api.post(paths.tableJoin(host.id), { tableId: table.id }, { label: t("floor.joining_the_tables") });
        toast(t("floor.joined_done", { name: table.name, host: host.name }), { test: "joined" });
      }
    } catch (error) {
      message.show(error.message);
      return;
    }
    await load();
  };

  const load = async () => {
    try {
      floor = await api.get(paths.floor, { label: t("floor.loading_the_floor") });
      forgetClosedAtTables(floor.tables);
      render();
    } catch (error) {
      showLoadFailure(page, error, load);
    }
  };
  load();
  return { element: page, reload: load, topics: ["tables", "orders"] };
}

// The dishes rung up on this device for `table` and not sent: its new ticket's draft, or its
// open order's.
function draftCount(table) {
  const draft = readDraft(draftKey(table.openOrderId ? { orderId: table.openOrderId } : { tableId: table.id }));
  return draft ? draft.lines.reduce((sum, l) => sum + (Number(l.quantity) || 0), 0) : 0;
}

function tableTile(table, names, onOpen, chosen = false) {
  const occupied = Boolean(table.openOrderId);
  const drafted = table.joinedTo ? 0 : draftCount(table);
  const unsent = drafted ? tn("floor.unsent_dishes", drafted) : null;
  // A ticket that did not print is said where the kitchen's progress would be: nobody cooks it.
  const missed = occupied && !table.joinedTo ? unprintedAreas(table.openOrderId) : [];
  const kitchen = missed.length ? t("order.not_printed", { area: missed.join(", ") }) : KITCHEN()[table.kitchenStatus];
  const state = table.joinedTo
    ? t("floor_admin.joined_to", { host: names.get(table.joinedTo) || t("floor.another_table") })
    : occupied
      ? [t("common.order_n", { number: table.openOrderNumber }), formatMoney(table.openOrderTotalCents || 0), kitchen, table.billPrinted ? t("common.bill_printed") : null, unsent].filter(Boolean).join(" · ")
      : unsent || tn("floor.free_seats", table.seats);
  const classes = ["table", occupied ? "busy" : "free", drafted ? "drafted" : "", missed.length ? "unprinted" : "", table.kitchenStatus === "ready" ? "ready" : "", table.joinedTo ? "joined" : "", chosen ? "chosen" : ""].join(" ");
  return h(
    "button",
    { class: classes, "aria-pressed": chosen ? "true" : null, dataset: { tableId: table.id, test: "table", occupied: String(occupied), unprinted: String(missed.length > 0), joinedTo: table.joinedTo || "", unsent: String(drafted) }, "aria-label": `${table.name}: ${state}`, onclick: () => onOpen(table) },
    h("span", { class: "name" }, table.name, missed.length ? h("span", { class: "unprinted-icon", "aria-hidden": "true" }, "⚠") : null),
    h("span", { class: "state" }, state),
  );
}
