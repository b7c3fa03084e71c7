// A table's tablet, in the guests' hands: the menu with photos, their order built by taps and
// sent to the waiter as a request, a call for the waiter, the bill, and how far the dishes of
// the table's order are. No staff signs in here; a manager's PIN (asked by the hub on each
// action) moves the tablet to another table or unpairs it. The tablet may not ask the hub for
// quotes, so a line is priced by the menu's own prices and the hub checks it when it is sent.
import { h, clear, busy, messageLine, showLoadFailure } from "../lib/dom.js";
import { leaveHub } from "../lib/bridge.js";
import { EventStream } from "../lib/events.js";
import { formatMoney } from "../lib/money.js";
import { linePrice } from "../lib/menu_price.js";
import { sameDish } from "../lib/order_lines.js";
import { readGuestDraft, writeGuestDraft } from "../lib/drafts.js";
import { lineDialog, offersChoices, plainLine } from "../components/line_dialog.js";
import { openDialog, confirmDialog, closeAllDialogs } from "../components/dialog.js";
import { pinPad } from "../components/pinpad.js";
import { productCard } from "./menu.js";
import { t, tableLabel } from "../lib/i18n.js";
import { paths } from "../lib/paths.js";

// Read when drawn, so the words follow the language chosen after this module loaded.
const DISH_STATE = () => ({ new: t("rt.in_the_kitchen"), preparing: t("rt.being_prepared"), ready: t("rt.ready"), served: t("rt.served") });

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
// `onPairAgain` runs once the app has left the hub and started again, ready to join.
export function staffNeededScreen({ onPairAgain }) {
  useTabletSheet();
  const message = messageLine();
  const staff = h("button", { type: "button", class: "tablet-staff", dataset: { test: "tablet-staff" } }, t("ot.staff"));
  staff.addEventListener("click", async () => {
    const again = await confirmDialog({
      title: t("rt2.pair_again_title"),
      text: t("rt2.pair_again_text"),
      yes: t("rt2.pair_again"),
      test: "tablet-pair-again",
    });
    if (!again) return;
    try {
      await busy(leaveHub(), { label: t("common.connecting"), button: staff });
    } catch (error) {
      return message.show(error.message);
    }
    localStorage.removeItem(TABLET_KEY);
    onPairAgain();
  });
  return h(
    "div",
    { class: "tablet", dataset: { screen: "tablet-lost" } },
    h("header", { class: "tablet-head" }, h("h1", {}, t("rt.welcome")), staff),
    h("div", { class: "tablet-waiting", dataset: { test: "tablet-lost" } }, h("h2", {}, t("rt2.ask_staff")), h("p", {}, t("rt2.needs_staff")), message),
  );
}

export function tabletScreen({ api, restaurant, onLeft, onLost = () => {} }) {
  useTabletSheet();
  // The hub stopped accepting this tablet (revoked while guests use it): whichever call or the
  // stream hears it first, guests get the neutral screen at once and never the hub's refusal.
  // A tablet being unpaired here is revoked by its own request, and leaves the hub instead.
  let leaving = false;
  let lostOnce = false;
  const lost = () => {
    if (leaving || lostOnce) return;
    lostOnce = true;
    stream.stop();
    closeAllDialogs();
    onLost();
  };
  const refused = (error) => error.code === "unauthorized";
  api.onDeviceRefused = lost;
  const root = h("div", { class: "tablet", dataset: { screen: "tablet" } });
  const notice = messageLine("info");
  notice.dataset.test = "guest-notice";
  const message = messageLine();
  let menu = null;
  let table = null; // {tableId, tableName, order}
  let categoryId = null;
  let cart = []; // cart lines with {name, cents}
  let covers = 2;
  const note = h("input", { type: "text", maxlength: "200", placeholder: t("rt.anything_we_should_know_allergies_a_birthday"), "aria-label": t("rt.a_note_for_the_waiter"), dataset: { test: "guest-note" } });

  const say = (text) => {
    message.show(null);
    notice.show(text);
  };
  const fail = (error) => {
    if (refused(error)) return;
    notice.show(null);
    message.show(error.message);
  };
  const products = () => new Map((menu ? menu.products : []).map((p) => [p.id, p]));

  // The unsent dishes survive a reload of the tablet, kept under the table they were chosen at.
  let keptFor = null;
  const keep = () => {
    if (table && table.tableId && keptFor === table.tableId) writeGuestDraft(table.tableId, { lines: cart, covers, note: note.value });
  };
  const restore = () => {
    if (!table || !table.tableId || keptFor === table.tableId) return;
    keptFor = table.tableId;
    const draft = readGuestDraft(table.tableId);
    if (!draft) return;
    cart = draft.lines;
    covers = Math.min(50, Math.max(1, Number(draft.covers) || covers));
    note.value = draft.note || "";
  };
  note.addEventListener("input", keep);

  const render = () => {
    restore();
    keep();
    if (!table || !table.tableId) {
      return clear(
        root,
        h("header", { class: "tablet-head" }, h("h1", {}, restaurant || t("rt.welcome")), staffButton()),
        h("div", { class: "tablet-waiting", dataset: { test: "tablet-unassigned" } }, h("h2", {}, t("rt.this_tablet_is_not_at_a_table_yet")), h("p", {}, t("rt.a_manager_can_set_it_up_with_the_staff_button"))),
        message,
      );
    }
    clear(
      root,
      h("header", { class: "tablet-head" }, h("h1", {}, restaurant || t("rt.welcome")), h("span", { class: "tablet-table", dataset: { test: "tablet-table" } }, tableLabel(table.tableName)), staffButton()),
      h("div", { class: "tablet-body" }, menuPane(), orderPane()),
      h("footer", { class: "tablet-foot" }, notice, message, callButton("call", t("rt.call_a_waiter"), t("rt.a_waiter_is_on_the_way")), callButton("bill", t("rt.ask_for_the_bill"), t("rt.the_bill_is_on_its_way"))),
    );
  };

  // --- the menu
  const menuPane = () => {
    if (!menu) return h("section", { class: "tablet-menu" }, h("p", { class: "muted" }, t("ot.loading_the_menu")));
    const categories = [...menu.categories].sort((a, b) => a.sort - b.sort || a.name.localeCompare(b.name));
    if (!categories.some((c) => c.id === categoryId)) categoryId = categories.length ? categories[0].id : null;
    const shown = menu.products.filter((p) => p.categoryId === categoryId).sort((a, b) => a.sort - b.sort || a.name.localeCompare(b.name));
    return h(
      "section",
      { class: "tablet-menu" },
      h("div", { class: "tabs", role: "tablist" }, categories.map((c) => h("button", { role: "tab", "aria-selected": String(c.id === categoryId), dataset: { categoryId: c.id }, onclick: () => { categoryId = c.id; render(); } }, c.name))),
      shown.length ? h("div", { class: "products", dataset: { test: "guest-products" } }, shown.map((p) => productCard(api, p, { onPick: pick }))) : h("p", { class: "empty" }, t("rt.nothing_here_right_now")),
    );
  };

  const pick = async (product) => {
    let line = plainLine(product);
    if (offersChoices(product)) {
      line = await lineDialog({ api, product, price: async (l) => linePrice(product, l), addText: t("rt.add_to_my_order") });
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
      return ingredient ? (c.change === "remove" ? t("rt_t.no_ingredient", { name: ingredient.name }) : t("rt_t.extra_ingredient", { name: ingredient.name })) : null;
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
        step(-1, "−", t("rt_t.one_less", { name })),
        h("span", { class: "qty" }, String(line.quantity)),
        step(1, "+", t("rt_t.one_more", { name })),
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
    const coverStep = (delta, text, label) => h("button", { type: "button", class: "step", "aria-label": label, onclick: () => { covers = Math.min(50, Math.max(1, covers + delta)); count.textContent = String(covers); keep(); } }, text);
    const send = h("button", { type: "button", class: "primary huge", dataset: { test: "guest-send" }, disabled: !cart.length }, t("rt.send_my_order"));
    send.addEventListener("click", () => sendOrder(send));
    return h(
      "aside",
      { class: "tablet-order" },
      h("h2", {}, t("rt.your_order")),
      rows.length ? h("ul", { class: "guest-lines" }, rows) : h("p", { class: "empty" }, t("rt.tap_a_dish_to_add_it")),
      rows.length ? h("div", { class: "total-row grand" }, h("span", {}, t("rt.menu_prices")), h("span", { dataset: { test: "guest-sum" } }, formatMoney(sum))) : null,
      h("div", { class: "row" }, h("span", { class: "grow" }, t("rt.how_many_of_you")), coverStep(-1, "−", t("rt.one_guest_less")), count, coverStep(1, "+", t("rt.one_guest_more"))),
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
      h("h3", {}, t("rt.already_ordered")),
      h(
        "ul",
        {},
        order.items.map((item) =>
          h("li", { dataset: { test: "guest-item" } }, h("span", { class: "grow" }, `${item.quantity} × ${item.name}`, item.modifiers.length ? h("span", { class: "mods" }, item.modifiers.join(", ")) : null), h("span", { class: "dish-state" }, item.sent ? DISH_STATE()[item.kitchenStatus] || t("rt.in_the_kitchen") : t("rt.with_the_waiter"))),
        ),
      ),
    );
  };

  const sendOrder = async (button) => {
    const body = { kind: "order", lines: cart.map(({ productId, quantity, sizeId, options, ingredients, notes }) => ({ productId, quantity, sizeId, options, ingredients, notes })), covers };
    if (note.value.trim()) body.note = note.value.trim();
    try {
      const filed = await api.post(paths.serviceRequests(), body, { label: t("rt.sending_your_order"), button });
      cart = [];
      note.value = "";
      render();
      say(filed.sent ? t("rt.thank_you_your_order_is_on_its_way_to_the_kitche") : t("rt.thank_you_a_waiter_will_confirm_your_order_in_a"));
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
    return new Error(names.size ? t("rt_t.cannot_take", { names: [...names].join(", ") }) : error.message);
  };

  const callButton = (kind, text, done) => {
    const button = h("button", { type: "button", class: "huge", dataset: { test: `guest-${kind}` } }, text);
    button.addEventListener("click", async () => {
      try {
        await api.post(paths.serviceRequests(), { kind }, { label: t("rt.asking"), button });
        say(done);
      } catch (error) {
        fail(error);
      }
    });
    return button;
  };

  // --- staff: a manager's PIN moves the tablet or unpairs it
  const staffButton = () => h("button", { type: "button", class: "tablet-staff", dataset: { test: "tablet-staff" }, onclick: managerDialog }, t("ot.staff"));

  const managerDialog = () => {
    let pin = null;
    const dialog = openDialog({ title: t("rt.staff_only"), test: "tablet-manager" });
    const ask = () =>
      clear(
        dialog.body,
        h("p", {}, t("rt.a_manager_s_pin_unlocks_this_tablet")),
        pinPad({
          label: t("rt.manager_pin"),
          onSubmit: async (typed) => {
            dialog.message.show(null);
            try {
              const check = await api.post(paths.thisDeviceManagerPin, { pin: typed }, { label: t("rt.checking") });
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
      const unpair = h("button", { type: "button", class: "danger", dataset: { test: "tablet-unpair" } }, t("rt.unpair_this_tablet"));
      unpair.addEventListener("click", async () => {
        const yes = await confirmDialog({ title: t("rt.unpair_this_tablet_"), text: t("rt.it_stops_working_with_this_restaurant_until_it_i"), yes: t("rt.unpair"), danger: true });
        if (!yes) return;
        leaving = true;
        try {
          await api.post(paths.thisDeviceUnpair, { pin }, { label: t("rt.unpairing"), button: unpair });
        } catch (error) {
          leaving = false;
          return dialog.message.show(error.message);
        }
        stream.stop();
        try {
          await busy(leaveHub(), { label: t("common.connecting"), button: unpair });
        } catch (error) {
          return dialog.message.show(error.message);
        }
        dialog.close();
        onLeft();
      });
      clear(
        dialog.body,
        h("p", {}, t("rt.hello_which_table", { name: check.staffName })),
        h(
          "div",
          { class: "tablet-tables" },
          check.tables.map((table) => {
            const b = h("button", { type: "button", class: table.id === current ? "primary" : "", "aria-pressed": String(table.id === current), dataset: { test: "move-to", tableId: table.id } }, table.name, h("span", { class: "muted" }, table.areaName));
            b.addEventListener("click", async () => {
              try {
                await api.patch(paths.thisDevice, { pin, tableId: table.id }, { label: t("ot.moving_the_tablet"), button: b });
              } catch (error) {
                return dialog.message.show(error.message);
              }
              dialog.close();
              cart = [];
              keep();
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
      table = await api.get(paths.thisDeviceOrder, { label: t("rt.loading") });
      if (before && before.tableId === table.tableId && before.tableName === table.tableName) ordered();
      else render();
    } catch (error) {
      if (refused(error)) return;
      showLoadFailure(root, error, load);
    }
  };
  // A reload that finds the same menu and table (the stream's first resync, say) redraws only
  // the table's order, so a guest's tap is never lost to a redraw.
  const load = async () => {
    try {
      const [nextMenu, nextTable] = await Promise.all([api.get(paths.menu, { label: t("ot.loading_the_menu") }), api.get(paths.thisDeviceOrder, { label: t("rt.loading") })]);
      const same = menu && table && JSON.stringify(nextMenu) === JSON.stringify(menu) && nextTable.tableId === table.tableId && nextTable.tableName === table.tableName;
      [menu, table] = [nextMenu, nextTable];
      if (same) ordered();
      else render();
    } catch (error) {
      if (refused(error)) return;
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
  stream.onRefused((code) => (code === "revoked" || code === "unauthorized") && lost());

  clear(root, h("p", { class: "muted" }, t("rt.loading")));
  load();
  return { element: root, stop: () => stream.stop() };
}
