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
    h("span", { class: "title" }, t("start.this_pc_hub")),
    h("span", { class: "text" }, t("start.hub_about")),
  );
  becomeHub.addEventListener("click", async () => {
    message.show(null);
    try {
      await busy(invoke("become_hub"), { label: t("start.starting_hub"), button: becomeHub });
      onRole();
    } catch (error) {
      message.show(error.message);
    }
  });

  const join = h(
    "button",
    { class: "choice", dataset: { test: "join-hub" } },
    h("span", { class: "title" }, t("start.join_hub")),
    h("span", { class: "text" }, t("start.join_about")),
  );
  // The choice made is the one that stands out: the main POS's fill moves to "join".
  join.addEventListener("click", () => {
    becomeHub.classList.remove("primary");
    join.classList.add("primary");
    join.setAttribute("aria-pressed", "true");
    joinPanel.hidden = false;
    showJoin(joinPanel, message, onRole);
  });

  busy(invoke("firewall_status"), { label: t("start.checking_the_firewall") }).then(
    (status) => firewall.replaceChildren(firewallText(status)),
    (error) => firewall.replaceChildren(t("start.firewall_state", { state: error.message })),
  );

  return h(
    "div",
    { class: "centre" },
    h("div", { class: "card wide stack", dataset: { screen: "start" } }, h("h1", {}, t("start.welcome_to_kelpo")), h("div", { class: "choices" }, becomeHub, join), message, joinPanel, firewall),
  );
}

function firewallText(status) {
  if (status.platform !== "windows") return t("start.firewall_unmanaged", { platform: status.platform });
  return status.state === "ok" ? t("start.firewall_open") : t("start.firewall_state", { state: status.state });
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
  const name = h("input", { name: "name", value: t("start.register_2") });
  // A table's tablet joins the same way; once paired it shows the guests' menu instead of sign-in.
  const kind = h("select", { name: "kind" }, h("option", { value: "register" }, t("start.register_about")), h("option", { value: "table" }, t("start.tablet_about")));
  kind.addEventListener("change", () => {
    if (name.value === t("start.register_2") || name.value === t("common.table_tablet")) name.value = kind.value === "table" ? t("common.table_tablet") : t("start.register_2");
  });
  let chosen = null; // {address, fingerprint} from discovery
  const submit = h("button", { class: "primary", type: "submit" }, t("start.join"));
  const form = h(
    "form",
    { class: "stack" },
    h("h2", {}, t("start.join_hub")),
    found,
    h("label", { class: "field" }, t("start.hub_address"), address),
    h("label", { class: "field" }, t("start.pairing_code"), code),
    h("label", { class: "field" }, t("start.this_device_is"), kind),
    h("label", { class: "field" }, t("start.device_name"), name),
    submit,
  );
  form.addEventListener("submit", async (event) => {
    event.preventDefault();
    message.show(null);
    try {
      let fingerprint = chosen && chosen.address === address.value ? chosen.fingerprint : null;
      if (!fingerprint) {
        const probe = await busy(invoke("probe_hub", { address: address.value, fingerprint: null }), { label: t("start.reaching_hub"), button: submit });
        fingerprint = probe.fingerprint;
      }
      await busy(invoke("join_hub", { address: address.value, fingerprint, code: code.value, name: name.value, kind: kind.value }), { label: t("start.joining"), button: submit });
      onRole();
    } catch (error) {
      message.show(error.message);
    }
  });
  panel.replaceChildren(form);
  // The search says itself in the form's own list, not in the page-wide bar: it runs for some
  // seconds and must not outlive this screen once the device has joined and speaks the
  // restaurant's language.
  found.replaceChildren(h("li", { class: "muted", role: "status" }, t("start.looking_for_hub")));
  invoke("discover_hubs").then(
    (hubs) => {
      if (!hubs.length) found.replaceChildren(h("li", { class: "muted" }, t("start.no_hub_found")));
      else
        found.replaceChildren(
          ...hubs.map((hub) =>
            h("li", {}, h("button", { type: "button", onclick: () => { chosen = { address: hubAddress(hub), fingerprint: hub.fingerprint }; address.value = chosen.address; code.focus(); } }, `${hub.name || t("start.main_pos")} — ${hubAddress(hub)}`)),
          ),
        );
    },
    (error) => found.replaceChildren(h("li", { class: "message error", role: "alert" }, t("start.discovery_failed", { message: error.message }))),
  );
}
