// "Open drawer / No sale": the cash drawer opens without a sale, with a reason kept in the audit
// log; a role without the right asks a manager's approval on the spot. A sale in cash opens the
// drawer by itself, so this is for change, a check of the float, a customer's mistake.
import { h } from "../lib/dom.js";
import { t } from "../lib/i18n.js";
import { openDialog } from "./dialog.js";
import { toast } from "./toast.js";
import { withApproval } from "./approval.js";
import { paths } from "../lib/paths.js";

export function drawerButton(api) {
  const button = h("button", { type: "button", dataset: { test: "open-drawer" } }, t("drawer.button"));
  button.addEventListener("click", () => askReason(api));
  return button;
}

function askReason(api) {
  const reason = h("input", { maxlength: "120", autocomplete: "off", placeholder: t("drawer.reason_hint"), dataset: { test: "drawer-reason" } });
  const open = h("button", { type: "button", class: "primary", dataset: { test: "drawer-open" } }, t("drawer.open"));
  const cancel = h("button", { type: "button" }, t("common.cancel"));
  const dialog = openDialog({ title: t("drawer.title"), test: "drawer", body: [h("label", { class: "field" }, t("drawer.reason"), reason)], actions: [cancel, open] });
  cancel.addEventListener("click", dialog.close);
  open.addEventListener("click", async () => {
    dialog.message.show(null);
    const body = reason.value.trim() ? { reason: reason.value.trim() } : {};
    try {
      await withApproval(api, (headers) => api.post(paths.drawerOpen, body, { label: t("drawer.opening"), button: open, headers }), { reason: body.reason || null });
      dialog.close();
      toast(t("drawer.opened"), { test: "drawer-opened" });
    } catch (error) {
      if (!error.cancelled) dialog.message.show(error.message);
    }
  });
}
