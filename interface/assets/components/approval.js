// A manager's approval on this register: when the hub refuses an action because the signed-in
// person's role does not allow it (403 with `details.overridable`), a manager picks their name,
// types their PIN here, and the action runs once more carrying the one-time approval the hub
// gave (X-Override-Token). The approval is for that permission and that person only.
import { h, clear } from "../lib/dom.js";
import { pinPad } from "./pinpad.js";
import { openDialog } from "./dialog.js";

// What each approvable permission lets the person do, in the staff's words.
const ASKS = {
  void_items: "void items",
  refund: "give a refund",
  apply_discounts: "give a discount",
  sell_out_of_stock: "sell what is out of stock",
  open_drawer: "open the drawer",
};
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
// approval. `reason` goes with the request for the approval (kept in the audit log).
export async function withApproval(api, action, { reason = null } = {}) {
  try {
    return await action({});
  } catch (error) {
    if (!needsApproval(error)) throw error;
    const token = await askManager(api, error.details.permission, { reason, why: error.message });
    return action({ "x-override-token": token });
  }
}

// The prompt: manager tiles, then the chosen one's PIN pad. Answers the one-time token, or
// throws Cancelled when the prompt is closed.
export function askManager(api, permission, { reason = null, why = "" } = {}) {
  return new Promise((resolve, reject) => {
    let granted = null;
    const what = ASKS[permission] || permission.replace(/_/g, " ");
    const dialog = openDialog({
      title: "Manager approval",
      test: "approval",
      body: [h("p", {}, why || "Your role doesn't allow this."), h("p", { class: "muted" }, `A manager approves with their PIN to ${what}.`)],
      onClose: () => (granted ? resolve(granted) : reject(new Cancelled())),
    });
    const area = h("div", { class: "stack" }, h("p", { class: "muted" }, "Loading managers…"));
    dialog.body.append(area);

    const showPad = (person) => {
      dialog.message.show(null);
      const pad = pinPad({
        length: person.pinLength || null,
        label: `PIN of ${person.name}`,
        onSubmit: async (pin) => {
          dialog.message.show(null);
          try {
            const body = { approverId: person.id, pin, permission };
            if (reason) body.reason = reason;
            const grant = await api.post("/overrides", body, { label: "Checking the PIN…" });
            granted = grant.overrideToken;
            dialog.close();
          } catch (error) {
            dialog.message.show(error.message);
            throw error;
          }
        },
      });
      clear(area, h("p", {}, h("strong", {}, person.name), " — type your PIN"), pad, h("button", { type: "button", onclick: showTiles }, "Someone else"));
    };
    const showTiles = async () => {
      try {
        const staff = await api.get("/staff/directory", { label: "Loading managers…", session: false });
        const managers = staff.filter((p) => APPROVERS.has(p.role));
        if (!managers.length) return clear(area, h("p", {}, "No manager is set up to approve this."));
        clear(
          area,
          h(
            "div",
            { class: "tiles" },
            managers.map((p) => h("button", { type: "button", class: "tile", dataset: { test: "approver", staffId: p.id }, onclick: () => showPad(p) }, h("span", {}, p.name), h("span", { class: "role" }, p.role === "owner" ? "Owner" : "Manager"))),
          ),
        );
        if (managers.length === 1) showPad(managers[0]);
      } catch (error) {
        clear(area, h("button", { type: "button", onclick: showTiles }, "Try again"));
        dialog.message.show(error.message);
      }
    };
    showTiles();
  });
}
