// What the guests send to the waiter: their order, a call, or the bill. The answer is said on
// the tablet's notice; a refusal in its message line.
import { h } from "../../lib/dom.js";
import { t } from "../../lib/i18n.js";
import { paths } from "../../lib/paths.js";

export async function sendOrder(guests, button) {
  const { api, note } = guests;
  const body = { kind: "order", lines: guests.cart.map(({ productId, quantity, sizeId, options, ingredients, notes }) => ({ productId, quantity, sizeId, options, ingredients, notes })), covers: guests.covers };
  if (note.value.trim()) body.note = note.value.trim();
  try {
    const filed = await api.post(paths.serviceRequests(), body, { label: t("tablet.sending_your_order"), button });
    guests.cart = [];
    guests.cartOpen = false;
    note.value = "";
    guests.render();
    if (!filed.sent && filed.status === "pending") guests.awaiting.add(filed.id);
    guests.say(filed.sent ? t("tablet.order_to_kitchen") : t("tablet.order_to_waiter"));
    guests.refresh();
  } catch (error) {
    guests.fail(error.fields && error.fields.size ? guestLineErrors(guests, error) : error);
  }
}

// A refused line is named in the guests' words: it became unavailable since the menu loaded.
function guestLineErrors(guests, error) {
  const names = new Set();
  for (const path of error.fields.keys()) {
    const at = /^lines\.(\d+)\./.exec(path);
    const line = at && guests.cart[Number(at[1])];
    const product = line && guests.products().get(line.productId);
    if (product) names.add(product.name);
  }
  return new Error(names.size ? t("tablet.cannot_take", { names: [...names].join(", ") }) : error.message);
}

// `kind` is "call" or "bill"; `done` is what the notice says once the hub took it.
export function callButton(guests, kind, text, done) {
  const button = h("button", { type: "button", class: "huge", dataset: { test: `guest-${kind}` } }, text);
  button.addEventListener("click", async () => {
    try {
      await guests.api.post(paths.serviceRequests(), { kind }, { label: t("tablet.asking"), button });
      guests.say(done);
    } catch (error) {
      // Out of reach, a call is said as one not made, so the guests wave instead.
      error.guestWords = t("tablet.call_not_made_offline");
      guests.fail(error);
    }
  });
  return button;
}
