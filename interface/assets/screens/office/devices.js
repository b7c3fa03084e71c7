// Devices: the pairing code a new register, phone, station screen or table tablet types (large,
// with the time it has left) or scans (a QR code per network address of the hub), the paired
// devices with whether they are connected now, renaming,
// revoking, and the table each guest tablet stands on.
import { h, clear, messageLine } from "../../lib/dom.js";
import { panel, dataTable, loading, when } from "./parts.js";
import { pairingTexts, qrSvg } from "../../lib/pairing_qr.js";
import { confirmDialog } from "../../components/dialog.js";
import { deviceName, t, wordsWhenDrawn } from "../../lib/i18n.js";
import { paths } from "../../lib/paths.js";

const KINDS = wordsWhenDrawn(() => ({ register: t("devices.register"), kds: t("devices.station_screen"), mobile: t("devices.phone"), table: t("common.table_tablet") }));

export function devicesSection({ api }) {
  const element = h("div", { class: "stack" });
  const codeBox = h("div", {});
  const list = h("div", {});
  let timer = null;

  // The first address's code is the main one; the others follow smaller, each with its address.
  const qrCodes = (code) => {
    const texts = pairingTexts(code);
    if (!texts.length) return h("p", { class: "muted", dataset: { test: "pairing-no-qr" } }, t("devices.no_qr_code"));
    const [main, ...others] = texts;
    const figure = (entry, kind) =>
      h("figure", { class: `pairing-qr ${kind}`, dataset: { test: "pairing-qr", text: entry.text } }, qrSvg(entry.text, t("devices.qr_through", { address: entry.address })), h("figcaption", { class: "muted" }, t("devices.address_port", { address: entry.address, port: code.port })));
    return h("div", { class: "pairing-qrs" }, figure(main, "main"), others.length ? h("div", { class: "row pairing-qr-others" }, others.map((entry) => figure(entry, "other"))) : null);
  };

  const showCode = (code) => {
    clearInterval(timer);
    const left = h("p", { class: "muted", dataset: { test: "code-expiry" } });
    const qr = qrCodes(code);
    const tick = () => {
      const seconds = Math.max(0, Math.round((code.expiresAt - Date.now()) / 1000));
      left.textContent = seconds > 0 ? t("devices.valid_for", { m: Math.floor(seconds / 60), s: String(seconds % 60).padStart(2, "0") }) : t("devices.code_expired");
      // An expired code can no longer pair: its QR codes and the instructions go with it.
      if (!seconds) {
        qr.remove();
        instructions.remove();
      }
      if (!seconds || !left.isConnected) clearInterval(timer);
    };
    const stop = h("button", {
      dataset: { test: "stop-code" },
      onclick: async () => {
        await api.del(paths.pairingCode, { label: t("common.stopping"), button: stop }).catch(() => {});
        clearInterval(timer);
        clear(codeBox, newCode());
      },
    }, t("devices.stop_showing"));
    const where = (code.addresses || []).length ? t("devices.where", { addresses: code.addresses.join(", "), port: code.port }) : "";
    const instructions = h("p", {}, t("devices.instructions", { scan: pairingTexts(code).length ? t("devices.scan_or") : "", hub: code.hubName, where }));
    clear(codeBox, h("div", { class: "pairing-code", dataset: { test: "pairing-code", port: String(code.port || "") } }, code.code), left, qr, instructions, stop);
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
          showCode(await api.post(paths.pairingCode, undefined, { label: t("devices.making_a_code"), button }));
        } catch (error) {
          message.show(error.message);
        }
      },
    }, t("devices.pair_new"));
    return h("div", { class: "stack" }, button, message);
  };

  // Two changes in quick succession reload twice; only the latest answer is drawn, so an older
  // one arriving last cannot put back what the newer change replaced.
  let generation = 0;
  const load = async () => {
    const mine = ++generation;
    const [devices, floor] = await Promise.all([api.get(paths.devices, { label: t("devices.loading_the_devices") }), api.get(paths.floor, { label: t("devices.loading_the_tables") })]);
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
        [{ title: t("devices.device") }, { title: t("common.kind") }, { title: t("devices.connected") }, { title: t("devices.last_seen") }, { title: t("devices.table") }, { title: "" }],
        devices.map((d) => {
          const name = h("input", { value: deviceName(d.name), "aria-label": t("devices.name_of", { name: deviceName(d.name) }) });
          const table =
            d.kind === "table"
              ? h("select", { "aria-label": t("devices.table"), onchange: act(() => api.patch(paths.device(d.id), { tableId: table.value || null }, { label: t("common.moving_the_tablet") })) }, h("option", { value: "" }, t("devices.no_table")), tableGroups(floor, d.tableId))
              : d.tableName || "—";
          return [
            h("div", { class: "row" }, name, h("button", { onclick: act((button) => api.patch(paths.device(d.id), { name: name.value }, { label: t("devices.renaming"), button })) }, t("devices.rename"))),
            KINDS()[d.kind] || d.kind,
            h("span", { class: d.online ? "over" : "muted" }, d.online ? t("devices.online") : t("devices.offline")),
            `${when(d.lastSeenAt)}${d.lastIp ? ` · ${d.lastIp}` : ""}`,
            table,
            h("button", { class: "danger", dataset: { test: "revoke" }, onclick: act(async (button) => {
              const yes = await confirmDialog({ title: t("devices.revoke_title", { name: deviceName(d.name) }), text: t("devices.revoke_text"), yes: t("devices.revoke"), danger: true, test: "revoke-confirm" });
              if (yes) await api.del(paths.device(d.id), { label: t("devices.revoking"), button });
            }) }, t("devices.revoke")),
          ];
        }),
        { empty: t("devices.no_devices_paired_yet"), test: "devices", rowProps: (i) => ({ dataset: { deviceId: devices[i].id } }) },
      ),
      message,
    );
  };
  clear(element, panel(t("devices.pairing"), codeBox), panel(t("devices.paired_devices"), list));
  clear(codeBox, newCode());
  loading(list, load);
  // Another device's change redraws the list, unless a name is being typed in it.
  const typing = () => list.contains(document.activeElement) && document.activeElement.matches("input, select");
  return { element, live: true, reload: () => loading(list, load), refresh: () => typing() || loading(list, load), topics: ["devices"] };
}

// The floor's tables for a picker, grouped under their areas in the floor's order, so tables of
// two areas are never read interleaved ("M1, T1, M2, T2").
function tableGroups(floor, chosenId) {
  const areas = [...floor.areas].sort((a, b) => a.sort - b.sort || a.name.localeCompare(b.name));
  return areas
    .map((area) => [area, floor.tables.filter((x) => x.areaId === area.id).sort((a, b) => a.sort - b.sort || a.name.localeCompare(b.name))])
    .filter(([, tables]) => tables.length)
    .map(([area, tables]) => h("optgroup", { label: area.name }, tables.map((x) => h("option", { value: x.id, selected: x.id === chosenId }, x.name))));
}
