// Devices: the pairing code a new register, phone, station screen or table tablet types (large,
// with the time it has left), the paired devices with whether they are connected now, renaming,
// revoking, and the table each guest tablet stands on.
import { h, clear, messageLine } from "../../lib/dom.js";
import { panel, dataTable, loading, when } from "./parts.js";

const KINDS = { register: "Register", kds: "Station screen", mobile: "Phone", table: "Table tablet" };

export function devicesSection({ api }) {
  const element = h("div", { class: "stack", dataset: { section: "devices" } });
  const codeBox = h("div", {});
  const list = h("div", {});
  let timer = null;

  const showCode = (code) => {
    clearInterval(timer);
    const left = h("p", { class: "muted", dataset: { test: "code-expiry" } });
    const tick = () => {
      const seconds = Math.max(0, Math.round((code.expiresAt - Date.now()) / 1000));
      left.textContent = seconds > 0 ? `Valid for ${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, "0")} more` : "Expired: show a new code.";
      if (!seconds || !left.isConnected) clearInterval(timer);
    };
    const stop = h("button", {
      onclick: async () => {
        await api.del("/devices/pairing-code", { label: "Stopping…", button: stop }).catch(() => {});
        clearInterval(timer);
        clear(codeBox, newCode());
      },
    }, "Stop showing");
    const where = (code.addresses || []).length ? ` (${code.addresses.join(", ")}, port ${code.port})` : "";
    clear(codeBox, h("div", { class: "pairing-code", dataset: { test: "pairing-code", port: String(code.port || "") } }, code.code), left, h("p", {}, `On the new device, join “${code.hubName}”${where} and type this code.`), stop);
    tick();
    timer = setInterval(tick, 1000);
  };
  const newCode = () => {
    const message = messageLine();
    const button = h("button", {
      class: "primary",
      dataset: { test: "show-code" },
      onclick: async () => {
        try {
          showCode(await api.post("/devices/pairing-code", undefined, { label: "Making a code…", button }));
        } catch (error) {
          message.show(error.message);
        }
      },
    }, "Pair a new device");
    return h("div", { class: "stack" }, button, message);
  };

  // Two changes in quick succession reload twice; only the latest answer is drawn, so an older
  // one arriving last cannot put back what the newer change replaced.
  let generation = 0;
  const load = async () => {
    const mine = ++generation;
    const [devices, floor] = await Promise.all([api.get("/devices", { label: "Loading the devices…" }), api.get("/floor", { label: "Loading the tables…" })]);
    if (mine !== generation) return;
    const message = messageLine();
    const act = (run) => async (event) => {
      try {
        await run(event.currentTarget);
        await loading(list, load);
      } catch (error) {
        message.show(error.message);
      }
    };
    clear(
      list,
      dataTable(
        [{ title: "Device" }, { title: "Kind" }, { title: "Connected" }, { title: "Last seen" }, { title: "Table" }, { title: "" }],
        devices.map((d) => {
          const name = h("input", { value: d.name, "aria-label": `Name of ${d.name}` });
          const table =
            d.kind === "table"
              ? h("select", { "aria-label": "Table", onchange: act(() => api.request("PATCH", `/devices/${d.id}`, { body: { tableId: table.value || null }, label: "Moving the tablet…" })) }, h("option", { value: "" }, "No table"), floor.tables.map((t) => h("option", { value: t.id, selected: t.id === d.tableId }, t.name)))
              : d.tableName || "—";
          return [
            h("div", { class: "row" }, name, h("button", { onclick: act((button) => api.request("PATCH", `/devices/${d.id}`, { body: { name: name.value }, label: "Renaming…", button })) }, "Rename")),
            KINDS[d.kind] || d.kind,
            h("span", { class: d.online ? "over" : "muted" }, d.online ? "● Online" : "○ Offline"),
            `${when(d.lastSeenAt)}${d.lastIp ? ` · ${d.lastIp}` : ""}`,
            table,
            h("button", { class: "danger", dataset: { test: "revoke" }, onclick: act((button) => api.del(`/devices/${d.id}`, { label: "Revoking…", button })) }, "Revoke"),
          ];
        }),
        { empty: "No devices paired yet.", test: "devices", rowProps: (i) => ({ dataset: { deviceId: devices[i].id } }) },
      ),
      message,
    );
  };
  clear(element, panel("Pairing", codeBox), panel("Paired devices", list));
  clear(codeBox, newCode());
  loading(list, load);
  // Another device's change redraws the list, unless a name is being typed in it.
  const typing = () => list.contains(document.activeElement) && document.activeElement.matches("input, select");
  return { element, live: true, reload: () => loading(list, load), refresh: () => typing() || loading(list, load), topics: ["devices"] };
}
