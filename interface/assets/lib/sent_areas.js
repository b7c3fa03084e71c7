// What a send says once it went through: the work areas the lines went to, each named ("Pedido 12
// enviado a Cocina y Barra"), since a line sent to the bar is not in the kitchen.
import { t } from "./i18n.js";

// `sent` is a send's answer {order, sentItemIds}; `stations` the work areas by id and name.
export function sentText(sent, stations = []) {
  const names = new Map((stations || []).map((s) => [s.id, s.name]));
  const now = new Set(sent.sentItemIds || []);
  const areas = [...new Set(sent.order.items.filter((i) => now.has(i.id) && names.has(i.stationId)).map((i) => names.get(i.stationId)))];
  if (!areas.length) return t("common.sent_to_kitchen", { number: sent.order.number });
  const list = areas.length === 1 ? areas[0] : t("common.and_last", { rest: areas.slice(0, -1).join(", "), last: areas[areas.length - 1] });
  return t("common.sent_to_areas", { number: sent.order.number, areas: list });
}
