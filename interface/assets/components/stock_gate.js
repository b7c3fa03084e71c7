// The stock gate of a send: "running low" asks the person to confirm and runs again with
// confirmLowStock; "blocked" asks for a manager's approval (the action again with its override
// token). `run(headers, confirmLowStock)` makes the call; a "no" throws a cancelled error.
import { h } from "../lib/dom.js";
import { withApproval } from "./approval.js";
import { confirmDialog } from "./dialog.js";
import { t } from "../lib/i18n.js";

export async function stockGate(api, run) {
  try {
    return await withApproval(api, (headers) => run(headers, false));
  } catch (error) {
    if (error.code !== "insufficient_stock") throw error;
    const shortages = (error.details && error.details.shortages) || [];
    const yes = await confirmDialog({
      title: t("stock.running_low"),
      test: "low-stock",
      text: [h("p", {}, error.message), h("ul", {}, shortages.map((s) => h("li", {}, s.name)))],
      yes: t("stock.sell_anyway"),
    });
    if (!yes) throw Object.assign(new Error("Cancelled"), { cancelled: true });
    return withApproval(api, (headers) => run(headers, true));
  }
}
