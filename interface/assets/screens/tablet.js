// A table's tablet, in the guests' hands: the menu with photos, their order built by taps and
// sent to the waiter as a request, a call for the waiter, the bill, and how far the dishes of
// the table's order are. No staff signs in here; a manager's PIN (asked by the hub on each
// action) moves the tablet to another table or unpairs it. The tablet may not ask the hub for
// quotes, so a line is priced by the menu's own prices and the hub checks it when it is sent.
import { h, clear, messageLine, showLoadFailure } from "../lib/dom.js";
import { invoke } from "../lib/bridge.js";
import { EventStream } from "../lib/events.js";
import { formatMoney } from "../lib/money.js";
import { linePrice } from "../lib/menu_price.js";
import { sameDish } from "../lib/order_lines.js";
import { lineDialog, needsDialog, plainLine } from "../components/line_dialog.js";
import { openDialog, confirmDialog } from "../components/dialog.js";
import { pinPad } from "../components/pinpad.js";
import { productCard } from "./menu.js";

const DISH_STATE = { new: "In the kitchen", preparing: "Being prepared", ready: "Ready", served: "Served" };

// `restaurant` is the location's name; `onLeft` runs once the tablet is unpaired. Answers
// {element, stop}: stop closes the tablet's event stream.
function useTabletSheet() {
  if (!document.getElementById("tablet-sheet")) document.head.append(h("link", { id: "tablet-sheet", rel: "stylesheet", href: "/assets/tablet.css" }));
}

// Set while this device shows the guests' screen, so a start the hub refuses still knows it is
// in front of guests.
export const TABLET_KEY = "kelpo.tablet";

// What guests see on a tablet the hub no longer accepts (revoked, or a backup restored): a
// neutral word. Staff pair it again with a new code from the back office; the hub refuses this
// device, so no PIN can be checked here, and the pairing code is what only a manager can make.
export function staffNeededScreen({ onPairAgain }) {
  useTabletSheet();
  const message = messageLine();
  const staff = h("button", { type: "button", class: "tablet-staff", dataset: { test: "tablet-staff" } }, "Staff");
  staff.addEventListener("click", async () => {
    const again = await confirmDialog({
      title: "Pair this tablet again",
      text: "The main POS no longer knows this tablet. A manager makes a pairing code in the back office (Devices); then join again with it.",
      yes: "Pair again",
      test: "tablet-pair-again",
    });
    if (!again) return;
    try {
      await invoke("leave_hub");
    } catch (error) {
      return message.show(error.message);
    }
    localStorage.removeItem(TABLET_KEY);
    onPairAgain();
  });
  return h(
    "div",
    { class: "tablet", dataset: { screen: "tablet-lost" } },
    h("header", { class: "tablet-head" }, h("h1", {}, "Welcome"), staff),
    h("div", { class: "tablet-waiting", dataset: { test: "tablet-lost" } }, h("h2", {}, "Ask a member of staff"), h("p", {}, "This tablet needs a moment with a member of staff."), message),
  );
}

export function tabletScreen({ api, restaurant, onLeft, onLost = () => {} }) {
  useTabletSheet();
  const root = h("div", { class: "tablet", dataset: { screen: "tablet" } });
  const notice = messageLine("info");
  notice.dataset.test = "guest-notice";
  const message = messageLine();
  let menu = null;
  let table = null; // {tableId, tableName, order}
  let categoryId = null;
  let cart = []; // cart lines with {name, cents}
  let covers = 2;
  const note = h("input", { type: "text", maxlength: "200", placeholder: "Anything we should know? (allergies, a birthday…)", "aria-label": "A note for the waiter", dataset: { test: "guest-note" } });

  const say = (text) => {
    message.show(null);
    notice.show(text);
  };
  const fail = (error) => {
    notice.show(null);
    message.show(error.message);
  };
  const products = () => new Map((menu ? menu.products : []).map((p) => [p.id, p]));

  const render = () => {
    if (!table || !table.tableId) {
      return clear(
        root,
        h("header", { class: "tablet-head" }, h("h1", {}, restaurant || "Welcome"), staffButton()),
        h("div", { class: "tablet-waiting", dataset: { test: "tablet-unassigned" } }, h("h2", {}, "This tablet is not at a table yet"), h("p", {}, "A manager can set it up with the Staff button.")),
        message,
      );
    }
    clear(
      root,
      h("header", { class: "tablet-head" }, h("h1", {}, restaurant || "Welcome"), h("span", { class: "tablet-table", dataset: { test: "tablet-table" } }, `Table ${table.tableName}`), staffButton()),
      h("div", { class: "tablet-body" }, menuPane(), orderPane()),
      h("footer", { class: "tablet-foot" }, notice, message, callButton("call", "Call a waiter", "A waiter is on the way."), callButton("bill", "Ask for the bill", "The bill is on its way.")),
    );
  };

  // --- the menu
  const menuPane = () => {
    if (!menu) return h("section", { class: "tablet-menu" }, h("p", { class: "muted" }, "Loading the menu…"));
    const categories = [...menu.categories].sort((a, b) => a.sort - b.sort || a.name.localeCompare(b.name));
    if (!categories.some((c) => c.id === categoryId)) categoryId = categories.length ? categories[0].id : null;
    const shown = menu.products.filter((p) => p.categoryId === categoryId).sort((a, b) => a.sort - b.sort || a.name.localeCompare(b.name));
    return h(
      "section",
      { class: "tablet-menu" },
      h("div", { class: "tabs", role: "tablist" }, categories.map((c) => h("button", { role: "tab", "aria-selected": String(c.id === categoryId), dataset: { categoryId: c.id }, onclick: () => { categoryId = c.id; render(); } }, c.name))),
      shown.length ? h("div", { class: "products", dataset: { test: "guest-products" } }, shown.map((p) => productCard(api, p, { onPick: pick }))) : h("p", { class: "empty" }, "Nothing here right now."),
    );
  };

  const pick = async (product) => {
    let line = plainLine(product);
    if (needsDialog(product)) {
      line = await lineDialog({ api, product, price: async (l) => linePrice(product, l), addText: "Add to my order" });
      if (!line) return;
    }
    const same = cart.find((l) => sameDish(l, line));
    if (same) same.quantity += line.quantity;
    else cart.push({ ...line });
    notice.show(null);
    render();
  };

  // The size, options and changes a guest chose, as the dish's dialog named them.
  const picks = (product, line) => {
    if (!product) return "";
    const size = (product.sizes || []).length > 1 && (product.sizes.find((z) => z.id === line.sizeId) || {}).name;
    const options = (product.choiceGroups || []).flatMap((g) => g.options).filter((o) => (line.options || []).some((p) => p.lineId === o.id)).map((o) => o.name);
    const changes = (line.ingredients || []).map((c) => {
      const ingredient = (product.ingredientOptions || []).find((i) => i.ingredientId === c.ingredientId);
      return ingredient ? `${c.change === "remove" ? "No" : "Extra"} ${ingredient.name}` : null;
    });
    return [size, ...options, ...changes].filter(Boolean).join(", ");
  };

  // --- the guests' order, and what the table already ordered
  const orderPane = () => {
    const byId = products();
    const rows = cart.map((line) => {
      const product = byId.get(line.productId);
      const name = product ? product.name : "…";
      let cents = null;
      try {
        cents = product ? linePrice(product, line) : null;
      } catch {
        // a line the menu no longer allows shows without a price; the hub says why when sent
      }
      const step = (delta, text, label) =>
        h("button", { type: "button", class: "step", "aria-label": label, onclick: () => {
          line.quantity += delta;
          if (line.quantity < 1) cart = cart.filter((l) => l !== line);
          render();
        } }, text);
      return h(
        "li",
        { class: "guest-line", dataset: { test: "guest-line", productId: line.productId } },
        step(-1, "−", `One ${name} less`),
        h("span", { class: "qty" }, String(line.quantity)),
        step(1, "+", `One ${name} more`),
        h("span", { class: "grow" }, h("span", { class: "dish" }, name), picks(product, line) ? h("span", { class: "mods" }, picks(product, line)) : null, line.notes ? h("span", { class: "mods" }, line.notes) : null),
        h("span", { class: "amount" }, cents === null ? "" : formatMoney(cents)),
      );
    });
    const sum = cart.reduce((total, line) => {
      try {
        return total + linePrice(byId.get(line.productId), line);
      } catch {
        return total;
      }
    }, 0);
    const count = h("span", { class: "qty", dataset: { test: "guest-covers" } }, String(covers));
    const coverStep = (delta, text, label) => h("button", { type: "button", class: "step", "aria-label": label, onclick: () => { covers = Math.min(50, Math.max(1, covers + delta)); count.textContent = String(covers); } }, text);
    const send = h("button", { type: "button", class: "primary huge", dataset: { test: "guest-send" }, disabled: !cart.length }, "Send my order");
    send.addEventListener("click", () => sendOrder(send));
    return h(
      "aside",
      { class: "tablet-order" },
      h("h2", {}, "Your order"),
      rows.length ? h("ul", { class: "guest-lines" }, rows) : h("p", { class: "empty" }, "Tap a dish to add it."),
      rows.length ? h("div", { class: "total-row grand" }, h("span", {}, "Menu prices"), h("span", { dataset: { test: "guest-sum" } }, formatMoney(sum))) : null,
      h("div", { class: "row" }, h("span", { class: "grow" }, "How many of you?"), coverStep(-1, "−", "One guest less"), count, coverStep(1, "+", "One guest more")),
      note,
      send,
      ordered(),
    );
  };

  // Redrawn on its own when the table's order changes, so a guest typing a note keeps the focus.
  const orderedSlot = h("div", {});
  const ordered = () => clear(orderedSlot, orderedList());
  const orderedList = () => {
    const order = table && table.order;
    if (!order || !order.items.length) return null;
    return h(
      "section",
      { class: "guest-ordered", dataset: { test: "guest-ordered" } },
      h("h3", {}, "Already ordered"),
      h(
        "ul",
        {},
        order.items.map((item) =>
          h("li", { dataset: { test: "guest-item" } }, h("span", { class: "grow" }, `${item.quantity} × ${item.name}`, item.modifiers.length ? h("span", { class: "mods" }, item.modifiers.join(", ")) : null), h("span", { class: "dish-state" }, item.sent ? DISH_STATE[item.kitchenStatus] || "In the kitchen" : "With the waiter")),
        ),
      ),
    );
  };

  const sendOrder = async (button) => {
    const body = { kind: "order", lines: cart.map(({ productId, quantity, sizeId, options, ingredients, notes }) => ({ productId, quantity, sizeId, options, ingredients, notes })), covers };
    if (note.value.trim()) body.note = note.value.trim();
    try {
      const filed = await api.post("/service-requests", body, { label: "Sending your order…", button });
      cart = [];
      note.value = "";
      render();
      say(filed.sent ? "Thank you! Your order is on its way to the kitchen." : "Thank you! A waiter will confirm your order in a moment.");
      refresh();
    } catch (error) {
      fail(error.fields && error.fields.size ? guestLineErrors(error) : error);
    }
  };

  // A refused line is named in the guests' words: it became unavailable since the menu loaded.
  const guestLineErrors = (error) => {
    const names = new Set();
    for (const path of error.fields.keys()) {
      const at = /^lines\.(\d+)\./.exec(path);
      const line = at && cart[Number(at[1])];
      const product = line && products().get(line.productId);
      if (product) names.add(product.name);
    }
    return new Error(names.size ? `Sorry, we can't take ${[...names].join(", ")} right now. Please change your order.` : error.message);
  };

  const callButton = (kind, text, done) => {
    const button = h("button", { type: "button", class: "huge", dataset: { test: `guest-${kind}` } }, text);
    button.addEventListener("click", async () => {
      try {
        await api.post("/service-requests", { kind }, { label: "Asking…", button });
        say(done);
      } catch (error) {
        fail(error);
      }
    });
    return button;
  };

  // --- staff: a manager's PIN moves the tablet or unpairs it
  const staffButton = () => h("button", { type: "button", class: "tablet-staff", dataset: { test: "tablet-staff" }, onclick: managerDialog }, "Staff");

  const managerDialog = () => {
    let pin = null;
    const dialog = openDialog({ title: "Staff only", test: "tablet-manager" });
    const ask = () =>
      clear(
        dialog.body,
        h("p", {}, "A manager's PIN unlocks this tablet."),
        pinPad({
          label: "Manager PIN",
          onSubmit: async (typed) => {
            dialog.message.show(null);
            try {
              const check = await api.post("/devices/me/manager-pin", { pin: typed }, { label: "Checking…" });
              pin = typed;
              choose(check);
            } catch (error) {
              dialog.message.show(error.message);
              throw error;
            }
          },
        }),
      );
    const choose = (check) => {
      const current = table && table.tableId;
      const unpair = h("button", { type: "button", class: "danger", dataset: { test: "tablet-unpair" } }, "Unpair this tablet");
      unpair.addEventListener("click", async () => {
        const yes = await confirmDialog({ title: "Unpair this tablet?", text: "It stops working with this restaurant until it is paired again.", yes: "Unpair", danger: true });
        if (!yes) return;
        try {
          await api.post("/devices/me/unpair", { pin }, { label: "Unpairing…", button: unpair });
        } catch (error) {
          return dialog.message.show(error.message);
        }
        dialog.close();
        await invoke("leave_hub").catch(() => {});
        onLeft();
      });
      clear(
        dialog.body,
        h("p", {}, `Hello ${check.staffName}. Which table is this tablet at?`),
        h(
          "div",
          { class: "tablet-tables" },
          check.tables.map((t) => {
            const b = h("button", { type: "button", class: t.id === current ? "primary" : "", "aria-pressed": String(t.id === current), dataset: { test: "move-to", tableId: t.id } }, t.name, h("span", { class: "muted" }, t.areaName));
            b.addEventListener("click", async () => {
              try {
                await api.request("PATCH", "/devices/me", { body: { pin, tableId: t.id }, label: "Moving the tablet…", button: b });
              } catch (error) {
                return dialog.message.show(error.message);
              }
              dialog.close();
              cart = [];
              say(null);
              refresh();
            });
            return b;
          }),
        ),
        unpair,
      );
    };
    ask();
  };

  // --- loading, and keeping up with the table's order
  const refresh = async () => {
    try {
      const before = table;
      table = await api.get("/devices/me/order", { label: "Loading…" });
      if (before && before.tableId === table.tableId && before.tableName === table.tableName) ordered();
      else render();
    } catch (error) {
      if (error.status === 401) return onLost();
      showLoadFailure(root, error, load);
    }
  };
  // A reload that finds the same menu and table (the stream's first resync, say) redraws only
  // the table's order, so a guest's tap is never lost to a redraw.
  const load = async () => {
    try {
      const [nextMenu, nextTable] = await Promise.all([api.get("/menu", { label: "Loading the menu…" }), api.get("/devices/me/order", { label: "Loading…" })]);
      const same = menu && table && JSON.stringify(nextMenu) === JSON.stringify(menu) && nextTable.tableId === table.tableId && nextTable.tableName === table.tableName;
      [menu, table] = [nextMenu, nextTable];
      if (same) ordered();
      else render();
    } catch (error) {
      if (error.status === 401) return onLost();
      showLoadFailure(root, error, load);
    }
  };
  let pending = null;
  const later = (run) => {
    clearTimeout(pending);
    pending = setTimeout(run, 150);
  };
  const stream = new EventStream(api, ["orders", "service", "menu", "devices"]).start();
  stream.onEvent((event) => later(event.topic === "menu" ? load : refresh));
  stream.onResync(() => later(load));

  clear(root, h("p", { class: "muted" }, "Loading…"));
  load();
  return { element: root, stop: () => stream.stop() };
}
