// Plugins (the owner's): each one's switch, and linking it to its account — the code to type on
// the service's page, waited for until approved — or unlinking it.
import { h, clear, messageLine } from "../../lib/dom.js";
import { panel, loading, when } from "./parts.js";

const NAMES = { kelpo_online: ["kelpo Online", "Online orders from your own ordering page, straight to the register and the kitchen."] };

export function pluginsSection({ api }) {
  const element = h("div", { class: "stack", dataset: { section: "plugins" } });
  let poll = null;

  const load = async () => {
    clearTimeout(poll);
    const plugins = await api.get("/plugins", { label: "Loading the plugins…" });
    clear(element, plugins.length ? plugins.map(card) : panel("Plugins", h("p", { class: "muted" }, "No plugins in this build.")));
    // While a link waits for the owner's approval, look again now and then.
    if (plugins.some((p) => p.pending) && element.isConnected !== false) poll = setTimeout(() => element.isConnected && loading(element, load), 3000);
  };

  const card = (plugin) => {
    const [name, about] = NAMES[plugin.id] || [plugin.id, ""];
    const message = messageLine();
    const act = (run) => async (event) => {
      try {
        await run(event.currentTarget);
        await load();
      } catch (error) {
        message.show(error.message);
      }
    };
    const toggle = h("input", { type: "checkbox", checked: plugin.enabled, onchange: act(() => api.request("PATCH", `/plugins/${plugin.id}`, { body: { enabled: toggle.checked }, label: "Saving…" })) });
    const state = plugin.pending
      ? h(
          "div",
          { class: "stack" },
          h("p", {}, "Open this page and type the code:"),
          h("a", { href: plugin.pending.verifyUrl, target: "_blank", rel: "noopener noreferrer" }, plugin.pending.verifyUrl),
          h("div", { class: "pairing-code" }, plugin.pending.userCode),
          h("p", { class: "muted" }, `Valid until ${when(plugin.pending.expiresAt)}.`),
          h("button", { onclick: act((button) => api.del(`/plugins/${plugin.id}/connect`, { label: "Stopping…", button })) }, "Stop waiting"),
        )
      : plugin.connected
        ? h("div", { class: "row" }, h("span", { class: plugin.online ? "over" : "muted" }, plugin.online ? "● Linked and online" : "○ Linked, offline"), h("button", { class: "danger", onclick: act((button) => api.post(`/plugins/${plugin.id}/disconnect`, undefined, { label: "Unlinking…", button })) }, "Disconnect"))
        : h("button", { class: "primary", disabled: !plugin.enabled, onclick: act((button) => api.post(`/plugins/${plugin.id}/connect`, undefined, { label: "Connecting…", button })) }, "Connect");
    return panel(name, about ? h("p", { class: "muted" }, about) : null, h("label", { class: "check" }, toggle, "On"), state, message);
  };

  loading(element, load);
  return { element, reload: () => loading(element, load) };
}
