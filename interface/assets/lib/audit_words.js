// One audit log entry said as a sentence in the restaurant's language: money in the location's
// format, orders by their number, people, work areas, tables and devices by their names. The
// hub's details carry cents and ids; `names` holds what the screen looked up for the ids a row
// names without a name ({orders: Map id -> number, stations, tables, devices, staff: Map id ->
// name}). Who did it and who approved it are the log's own columns, so a sentence leaves them out.
import { deviceName, t, tn } from "./i18n.js";
import { formatMoney } from "./money.js";
import { formatPercent } from "./numbers.js";
import { formatQuantity } from "./quantity.js";

const none = (value) => value === null || value === undefined || value === "";

// " — motivo: Cambio", or nothing when no reason was given.
const because = (reason) => (none(reason) ? "" : t("audit.because", { reason }));

// The order a row is about, by its number from the details or from the looked-up orders: as
// the sentence's object ("el pedido 7") and after "of" ("del pedido 7").
function orderOf(entry, names) {
  const number = entry.details && !none(entry.details.number) ? entry.details.number : names.orders && names.orders.get(entry.entityId);
  return none(number) ? { order: t("audit.an_order"), of: t("audit.of_an_order") } : { order: t("audit.order_n", { number }), of: t("audit.of_order_n", { number }) };
}

const lookedUp = (map, id, otherwise) => (map && !none(id) && map.get(id)) || otherwise;

function permissionWords(permission) {
  const key = `audit.permission.${permission}`;
  const text = t(key);
  return text === key ? String(permission).replace(/_/g, " ") : text;
}

function shortageWords(shortages) {
  return (shortages || [])
    .map((s) => t("audit.short_of", { name: s.name, onHand: formatQuantity(s.onHandMilli, s.baseUnit), needed: formatQuantity(s.neededMilli, s.baseUnit) }))
    .join("; ");
}

function discountWords(discount) {
  return discount.kind === "percent" ? formatPercent(discount.value) : formatMoney(discount.value);
}

function staffChanges(d) {
  const changes = [];
  if (!none(d.role)) changes.push(t("audit.new_role", { role: t(`role.${d.role}`) }));
  if (d.active === false) changes.push(t("audit.deactivated"));
  if (d.active === true) changes.push(t("audit.activated"));
  if (d.pinChanged) changes.push(t("audit.new_pin"));
  if (!none(d.area)) changes.push(t("audit.in_area", { area: d.area }));
  return changes.join(", ");
}

// The sentence of each action, by its entity and verb ("order.voided" is order, voided).
const SENTENCES = {
  override: {
    granted: (d) => t("audit.override_granted", { what: permissionWords(d.permission) }) + because(d.reason),
  },
  drawer: {
    opened: (d) => t("audit.drawer_opened") + because(d.reason),
  },
  session: {
    screen_opened: (d, e, n) =>
      none(d.stationId) ? t("audit.screen_opened_all") : t("audit.screen_opened", { station: lookedUp(n.stations, d.stationId, t("audit.a_work_area")) }),
  },
  stock: {
    sold_short: (d, e, n) => t("audit.sold_short", { ...orderOf(e, n), shortages: shortageWords(d.shortages) }),
  },
  payment: {
    refunded: (d, e, n) => t("audit.refunded", { amount: formatMoney(d.amountCents), ...orderOf(e, n) }) + because(d.reason),
  },
  order: {
    voided: (d, e, n) =>
      t("audit.order_voided", { ...orderOf(e, n), total: formatMoney(d.totalCents) }) + because(d.reason) + (d.wasMade ? t("audit.was_made") : ""),
    item_voided: (d, e, n) =>
      t("audit.item_voided", { name: none(d.name) ? t("audit.a_line") : d.name, ...orderOf(e, n) }) + because(d.reason) + (d.wasMade ? t("audit.was_made") : ""),
    discount: (d, e, n) => {
      const on = none(d.itemId) ? "order" : "line";
      if (!d.discount) return t(`audit.discount_off_${on}`, orderOf(e, n));
      return t(`audit.discount_on_${on}`, { amount: discountWords(d.discount), ...orderOf(e, n) }) + because(d.discount.reason);
    },
    merged: (d) =>
      tn("audit.merged", (d.itemIds || []).length, {
        from: t("audit.order_n", { number: d.fromNumber }) + (none(d.fromTable) ? "" : ` (${d.fromTable})`),
        into: t("audit.order_n", { number: d.intoNumber }) + (none(d.intoTable) ? "" : ` (${d.intoTable})`),
      }),
  },
  shift: {
    closed: (d) => {
      if (none(d.countedCents)) return t("audit.shift_closed_uncounted", { number: d.number, expected: formatMoney(d.expectedCents) });
      const over = d.overShortCents || 0;
      const difference = over === 0 ? t("report.exact") : over > 0 ? t("report.over", { amount: formatMoney(over) }) : t("report.short", { amount: formatMoney(-over) });
      return t("audit.shift_closed", { number: d.number, counted: formatMoney(d.countedCents), expected: formatMoney(d.expectedCents), difference });
    },
  },
  station: {
    opened: (d) => t("audit.station_opened", { name: d.name }),
    closed: (d) => t("audit.station_closed", { name: d.name, then: d.whenClosed === "hide" ? t("floor_admin.hide") : t("floor_admin.reroute") }),
  },
  device: {
    // A revoked device has left the list of devices: its row keeps the name it had.
    revoked: (d, e, n) => t("audit.device_revoked", { device: deviceName(none(d.name) ? lookedUp(n.devices, e.entityId, t("audit.a_device")) : d.name) }),
    table_changed: (d, e, n) => {
      const device = deviceName(lookedUp(n.devices, e.entityId, t("audit.a_device")));
      if (none(d.tableId)) return t("audit.device_off_table", { device });
      const table = n.tables && n.tables.get(d.tableId);
      return t("audit.device_to_table", { device, table: table ? t("common.table_named", { name: table }) : t("audit.another_table") });
    },
  },
  backup: {
    restore_staged: (d) =>
      none(d.restaurant) ? t("audit.restore_staged", { file: String(d.file || "").split(/[\\/]/).pop() }) : t("audit.restore_staged_of", { restaurant: d.restaurant }),
  },
  staff: {
    created: (d) => t("audit.staff_created", { name: d.name, role: t(`role.${d.role}`) }),
    updated: (d, e, n) => {
      // The staff form sends the name and the role whether changed or not: the name names the
      // person, as it now is.
      const name = none(d.name) ? lookedUp(n.staff, e.entityId, t("audit.a_person")) : d.name;
      const changes = staffChanges(d);
      return changes ? t("audit.staff_updated", { name, changes }) : t("audit.staff_updated_nothing", { name });
    },
    archived: (d) => t("audit.staff_archived", { name: d.name }),
  },
};

// The sentence of `entry`; an action this table does not know is named by its words alone.
export function auditSentence(entry, names = {}) {
  const [entity, verb] = String(entry.action).split(".");
  const say = Object.hasOwn(SENTENCES, entity) && Object.hasOwn(SENTENCES[entity], verb) ? SENTENCES[entity][verb] : null;
  const details = entry.details && typeof entry.details === "object" ? entry.details : {};
  return say ? say(details, entry, names) : t("audit.other", { action: entry.action });
}

// The order ids a page of entries names without their number, to look up before saying them.
export function ordersToLookUp(entries) {
  const ids = entries.filter((e) => e.entity === "order" && e.entityId && (!e.details || none(e.details.number))).map((e) => e.entityId);
  return [...new Set(ids)];
}
