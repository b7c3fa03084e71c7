// First start: this PC has no role yet. It becomes the main POS (the hub keeps the restaurant's
// data here), or joins the main POS found on the network or typed in, with the pairing code the
// main POS shows.
import { h, busy, messageLine } from "../lib/dom.js";
import { invoke } from "../lib/bridge.js";
import { t } from "../lib/i18n.js";

export function startScreen({ onRole }) {
  const message = messageLine();
  const joinPanel = h("div", { class: "stack", hidden: true });
  const firewall = h("p", { class: "message info", dataset: { test: "firewall" } });

  const becomeHub = h(
    "button",
    { class: "choice primary", dataset: { test: "become-hub" } },
    h("span", { class: "title" }, t("rt.this_pc_is_the_main_pos")),
    h("span", { class: "text" }, t("rt.it_keeps_the_restaurant_s_menu_orders_and_cash_o")),
  );
  becomeHub.addEventListener("click", async () => {
    message.show(null);
    try {
      await busy(invoke("become_hub"), { label: t("rt.starting_the_main_pos"), button: becomeHub });
      onRole();
    } catch (error) {
      message.show(error.message);
    }
  });

  const join = h(
    "button",
    { class: "choice", dataset: { test: "join-hub" } },
    h("span", { class: "title" }, t("rt.join_the_main_pos")),
    h("span", { class: "text" }, t("rt.use_this_pc_as_another_register_of_a_restaurant")),
  );
  join.addEventListener("click", () => {
    joinPanel.hidden = false;
    showJoin(joinPanel, message, onRole);
  });

  busy(invoke("firewall_status"), { label: t("rt.checking_the_firewall") }).then(
    (status) => firewall.replaceChildren(firewallText(status)),
    (error) => firewall.replaceChildren(t("rt_t.firewall_state", { state: error.message })),
  );

  return h(
    "div",
    { class: "centre" },
    h("div", { class: "card wide stack", dataset: { screen: "start" } }, h("h1", {}, t("rt.welcome_to_kelpo")), h("div", { class: "choices" }, becomeHub, join), message, joinPanel, firewall),
  );
}

function firewallText(status) {
  if (status.platform !== "windows") return t("rt_t.firewall_unmanaged", { platform: status.platform });
  return status.state === "ok" ? t("rt.firewall_other_devices_can_reach_this_pc") : t("rt_t.firewall_state", { state: status.state });
}

// A found hub answers its addresses and port apart; the form takes "address:port".
function hubAddress(hub) {
  return hub.addresses.length ? `${hub.addresses[0]}:${hub.port}` : "";
}

// The join form: hubs found on the network, or an address; then the pairing code.
function showJoin(panel, message, onRole) {
  const found = h("ul", { class: "list" });
  const address = h("input", { name: "address", placeholder: "192.168.1.20:7420", autocomplete: "off" });
  const code = h("input", { name: "code", inputmode: "numeric", autocomplete: "off", placeholder: "123456" });
  const name = h("input", { name: "name", value: t("rt.register_2") });
  // A table's tablet joins the same way; once paired it shows the guests' menu instead of sign-in.
  const kind = h("select", { name: "kind" }, h("option", { value: "register" }, t("rt.a_register_for_the_staff")), h("option", { value: "table" }, t("rt.a_table_s_tablet_for_guests")));
  kind.addEventListener("change", () => {
    if (name.value === t("rt.register_2") || name.value === t("ot.table_tablet")) name.value = kind.value === "table" ? t("ot.table_tablet") : t("rt.register_2");
  });
  let chosen = null; // {address, fingerprint} from discovery
  const submit = h("button", { class: "primary", type: "submit" }, t("rt.join"));
  const form = h(
    "form",
    { class: "stack" },
    h("h2", {}, t("rt.join_the_main_pos")),
    found,
    h("label", { class: "field" }, t("rt.address_of_the_main_pos"), address),
    h("label", { class: "field" }, t("rt.pairing_code_shown_on_the_main_pos_under_devices"), code),
    h("label", { class: "field" }, t("rt.this_device_is"), kind),
    h("label", { class: "field" }, t("rt.name_of_this_device"), name),
    submit,
  );
  form.addEventListener("submit", async (event) => {
    event.preventDefault();
    message.show(null);
    try {
      let fingerprint = chosen && chosen.address === address.value ? chosen.fingerprint : null;
      if (!fingerprint) {
        const probe = await busy(invoke("probe_hub", { address: address.value, fingerprint: null }), { label: t("rt.reaching_the_main_pos"), button: submit });
        fingerprint = probe.fingerprint;
      }
      await busy(invoke("join_hub", { address: address.value, fingerprint, code: code.value, name: name.value, kind: kind.value }), { label: t("rt.joining"), button: submit });
      onRole();
    } catch (error) {
      message.show(error.message);
    }
  });
  panel.replaceChildren(form);
  busy(invoke("discover_hubs"), { label: t("rt.looking_for_the_main_pos") }).then(
    (hubs) => {
      if (!hubs.length) found.replaceChildren(h("li", { class: "muted" }, t("rt.no_main_pos_found_on_this_network_type_its_addre")));
      else
        found.replaceChildren(
          ...hubs.map((hub) =>
            h("li", {}, h("button", { type: "button", onclick: () => { chosen = { address: hubAddress(hub), fingerprint: hub.fingerprint }; address.value = chosen.address; code.focus(); } }, `${hub.name || t("rt.main_pos")} — ${hubAddress(hub)}`)),
          ),
        );
    },
    (error) => found.replaceChildren(h("li", { class: "message error", role: "alert" }, t("rt_t.discovery_failed", { message: error.message }))),
  );
}
