// Sign-in: the staff tiles of this restaurant, then the PIN pad of the one tapped. A refused PIN
// says so; after too many the pad shows how long the person is locked out and counts down.
import { h, clear, messageLine } from "../lib/dom.js";
import { pinPad } from "../components/pinpad.js";
import { t, has } from "../lib/i18n.js";
import { paths } from "../lib/paths.js";

const roleName = (role) => (has(`role.${role}`) ? t(`role.${role}`) : role);

export function signInScreen({ api, restaurant, lastStaffId = null, onSignedIn }) {
  const body = h("div", { class: "stack" });
  const card = h("div", { class: "card wide stack", dataset: { screen: "sign-in" } }, h("h1", {}, restaurant ? t("signin.title_at", { restaurant }) : t("signin.title")), body);

  const showTiles = async () => {
    const message = messageLine();
    clear(body, h("p", { class: "muted" }, t("signin.loading_staff")));
    try {
      const staff = await api.get(paths.staffDirectory, { label: t("signin.loading_staff"), session: false });
      const tiles = staff.map((person) =>
        h(
          "button",
          { class: person.id === lastStaffId ? "tile last" : "tile", dataset: { staffId: person.id, test: "staff-tile" }, onclick: () => showPad(person) },
          h("span", {}, person.name),
          h("span", { class: "role" }, roleName(person.role)),
        ),
      );
      clear(body, h("p", { class: "muted" }, t("signin.tap_name")), h("div", { class: "tiles" }, tiles), message);
    } catch (error) {
      clear(body, message, h("button", { onclick: showTiles }, t("common.try_again")));
      message.show(error.message);
    }
  };

  const showPad = (person) => {
    const message = messageLine();
    let countdown = null;
    const pad = pinPad({
      length: person.pinLength || null,
      label: t("signin.pin_of", { name: person.name }),
      onSubmit: async (pin) => {
        if (countdown) return;
        message.show(null);
        try {
          const session = await api.post(paths.sessions, { staffId: person.id, pin }, { label: t("signin.checking"), session: false });
          api.setSession(session);
          onSignedIn(session);
        } catch (error) {
          if (error.code === "too_many_attempts" || error.code === "busy") lockout(error.details.retryAfterMs || 1000, error.message);
          else message.show(error.message);
          throw error;
        }
      },
    });
    // The hub refuses every PIN of this person until the time is up: say how long, and keep the
    // pad shut meanwhile so the wait is not extended by taps that cannot succeed.
    const lockout = (ms, text) => {
      const until = Date.now() + ms;
      pad.classList.add("locked");
      for (const key of pad.querySelectorAll("button")) key.disabled = true;
      const tick = () => {
        const left = Math.ceil((until - Date.now()) / 1000);
        if (left <= 0 || !pad.isConnected) {
          clearInterval(countdown);
          countdown = null;
          for (const key of pad.querySelectorAll("button")) key.disabled = false;
          pad.classList.remove("locked");
          message.show(null);
          return;
        }
        message.show(t("signin.try_in", { text, wait: formatWait(left) }));
      };
      countdown = setInterval(tick, 1000);
      tick();
    };
    clear(
      body,
      h("div", { class: "row" }, h("button", { onclick: showTiles, "aria-label": t("signin.back_to_list") }, t("common.back")), h("h2", { class: "grow" }, person.name)),
      pad,
      message,
    );
  };

  showTiles();
  return h("div", { class: "centre" }, card);
}

function formatWait(seconds) {
  const m = Math.floor(seconds / 60);
  const s = seconds % 60;
  return m ? t("signin.wait_min", { m, s: String(s).padStart(2, "0") }) : t("signin.wait_s", { s });
}
