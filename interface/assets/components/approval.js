// A manager's approval on this register: when the hub refuses an action because the signed-in
// person's role does not allow it (403 with `details.overridable`), a manager picks their name,
// types their PIN here, and the action runs once more carrying the one-time approval the hub
// gave (X-Override-Token). The approval is for that permission and that person only.
import { h, clear } from "../lib/dom.js";
import { pinPad } from "./pinpad.js";
import { openDialog } from "./dialog.js";
import { t, wordsWhenDrawn } from "../lib/i18n.js";
import { paths } from "../lib/paths.js";

// What each approvable permission lets the person do, in the staff's words.
const ASKS = wordsWhenDrawn(() => ({
  void_items: t("approval.void_items"),
  refund: t("approval.give_a_refund"),
  apply_discounts: t("approval.give_a_discount"),
  sell_out_of_stock: t("approval.sell_out_of_stock"),
  open_drawer: t("approval.open_the_drawer"),
}));
const APPROVERS = new Set(["owner", "manager"]);

// The person closed the prompt: the action did not happen, and nothing needs saying.
export class Cancelled extends Error {
  constructor() {
    super("Cancelled");
    this.cancelled = true;
  }
}

export function needsApproval(error) {
  return Boolean(error && error.status === 403 && error.details && error.details.overridable);
}

// Runs `action(headers)`; on an approvable refusal asks a manager, then runs it again with the
// approval. `reason` goes with the request for the approval (kept in the audit log); `what`, given,
// says the very action asked for instead of the permission's general words.
export async function withApproval(api, action, { reason = null, what = null } = {}) {
  try {
    return await action({});
  } catch (error) {
    if (!needsApproval(error)) throw error;
    const token = await askManager(api, error.details.permission, { reason, why: error.message, what });
    return action({ "x-override-token": token });
  }
}

// The prompt: manager tiles, then the chosen one's PIN pad. Answers the one-time token, or
// throws Cancelled when the prompt is closed.
export function askManager(api, permission, { reason = null, why = "", what: asked = null } = {}) {
  return new Promise((resolve, reject) => {
    let granted = null;
    const what = asked || ASKS()[permission] || permission.replace(/_/g, " ");
    const dialog = openDialog({
      title: t("approval.manager_approval"),
      test: "approval",
      body: [h("p", {}, why || t("approval.role_refuses")), h("p", { class: "muted" }, t("approval.approves_to", { what }))],
      onClose: () => (granted ? resolve(granted) : reject(new Cancelled())),
    });
    const area = h("div", { class: "stack" }, h("p", { class: "muted" }, t("approval.loading_managers")));
    dialog.body.append(area);

    const showPad = (person) => {
      dialog.message.show(null);
      const pad = pinPad({
        length: person.pinLength || null,
        label: t("signin.pin_of", { name: person.name }),
        onSubmit: async (pin) => {
          dialog.message.show(null);
          try {
            const body = { approverId: person.id, pin, permission };
            if (reason) body.reason = reason;
            const grant = await api.post(paths.overrides, body, { label: t("approval.checking_the_pin") });
            granted = grant.overrideToken;
            dialog.close();
          } catch (error) {
            dialog.message.show(error.message);
            throw error;
          }
        },
      });
      clear(area, h("p", {}, h("strong", {}, person.name), t("approval.type_your_pin")), pad, h("button", { type: "button", onclick: showTiles }, t("approval.someone_else")));
    };
    const showTiles = async () => {
      try {
        const staff = await api.get(paths.staffDirectory, { label: t("approval.loading_managers"), session: false });
        const managers = staff.filter((p) => APPROVERS.has(p.role));
        if (!managers.length) return clear(area, h("p", {}, t("approval.no_approver")));
        clear(
          area,
          h(
            "div",
            { class: "tiles" },
            managers.map((p) => h("button", { type: "button", class: "tile", dataset: { test: "approver", staffId: p.id }, onclick: () => showPad(p) }, h("span", {}, p.name), h("span", { class: "role" }, p.role === "owner" ? t("common.owner") : t("common.manager")))),
          ),
        );
        if (managers.length === 1) showPad(managers[0]);
      } catch (error) {
        clear(area, h("button", { type: "button", onclick: showTiles }, t("common.try_again")));
        dialog.message.show(error.message);
      }
    };
    showTiles();
  });
}
