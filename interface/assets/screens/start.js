// First start: this PC has no role yet. It becomes the main POS (the hub keeps the restaurant's
// data here), or joins the main POS found on the network or typed in, with the pairing code the
// main POS shows.
import { h, busy, messageLine } from "../lib/dom.js";
import { invoke } from "../lib/bridge.js";

export function startScreen({ onRole }) {
  const message = messageLine();
  const joinPanel = h("div", { class: "stack", hidden: true });
  const firewall = h("p", { class: "message info", dataset: { test: "firewall" } });

  const becomeHub = h(
    "button",
    { class: "choice primary", dataset: { test: "become-hub" } },
    h("span", { class: "title" }, "This PC is the main POS"),
    h("span", { class: "text" }, "It keeps the restaurant's menu, orders and cash. Other devices connect to it."),
  );
  becomeHub.addEventListener("click", async () => {
    message.show(null);
    try {
      await busy(invoke("become_hub"), { label: "Starting the main POS…", button: becomeHub });
      onRole();
    } catch (error) {
      message.show(error.message);
    }
  });

  const join = h(
    "button",
    { class: "choice", dataset: { test: "join-hub" } },
    h("span", { class: "title" }, "Join the main POS"),
    h("span", { class: "text" }, "Use this PC as another register of a restaurant that already has its main POS."),
  );
  join.addEventListener("click", () => {
    joinPanel.hidden = false;
    showJoin(joinPanel, message, onRole);
  });

  busy(invoke("firewall_status"), { label: "Checking the firewall…" }).then(
    (status) => firewall.replaceChildren(firewallText(status)),
    (error) => firewall.replaceChildren(`Firewall: ${error.message}`),
  );

  return h(
    "div",
    { class: "centre" },
    h("div", { class: "card wide stack", dataset: { screen: "start" } }, h("h1", {}, "Welcome to kelpo"), h("div", { class: "choices" }, becomeHub, join), message, joinPanel, firewall),
  );
}

function firewallText(status) {
  if (status.platform !== "windows") return `Firewall: not managed by kelpo on ${status.platform}.`;
  return status.state === "ok" ? "Firewall: other devices can reach this PC." : `Firewall: ${status.state}.`;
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
  const name = h("input", { name: "name", value: "Register 2" });
  // A table's tablet joins the same way; once paired it shows the guests' menu instead of sign-in.
  const kind = h("select", { name: "kind" }, h("option", { value: "register" }, "A register for the staff"), h("option", { value: "table" }, "A table's tablet for guests"));
  kind.addEventListener("change", () => {
    if (name.value === "Register 2" || name.value === "Table tablet") name.value = kind.value === "table" ? "Table tablet" : "Register 2";
  });
  let chosen = null; // {address, fingerprint} from discovery
  const submit = h("button", { class: "primary", type: "submit" }, "Join");
  const form = h(
    "form",
    { class: "stack" },
    h("h2", {}, "Join the main POS"),
    found,
    h("label", { class: "field" }, "Address of the main POS", address),
    h("label", { class: "field" }, "Pairing code (shown on the main POS under Devices)", code),
    h("label", { class: "field" }, "This device is", kind),
    h("label", { class: "field" }, "Name of this device", name),
    submit,
  );
  form.addEventListener("submit", async (event) => {
    event.preventDefault();
    message.show(null);
    try {
      let fingerprint = chosen && chosen.address === address.value ? chosen.fingerprint : null;
      if (!fingerprint) {
        const probe = await busy(invoke("probe_hub", { address: address.value, fingerprint: null }), { label: "Reaching the main POS…", button: submit });
        fingerprint = probe.fingerprint;
      }
      await busy(invoke("join_hub", { address: address.value, fingerprint, code: code.value, name: name.value, kind: kind.value }), { label: "Joining…", button: submit });
      onRole();
    } catch (error) {
      message.show(error.message);
    }
  });
  panel.replaceChildren(form);
  busy(invoke("discover_hubs"), { label: "Looking for the main POS…" }).then(
    (hubs) => {
      if (!hubs.length) found.replaceChildren(h("li", { class: "muted" }, "No main POS found on this network. Type its address."));
      else
        found.replaceChildren(
          ...hubs.map((hub) =>
            h("li", {}, h("button", { type: "button", onclick: () => { chosen = { address: hubAddress(hub), fingerprint: hub.fingerprint }; address.value = chosen.address; code.focus(); } }, `${hub.name || "Main POS"} — ${hubAddress(hub)}`)),
          ),
        );
    },
    (error) => found.replaceChildren(h("li", { class: "message error", role: "alert" }, `Could not look for the main POS: ${error.message}`)),
  );
}
