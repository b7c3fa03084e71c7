// Backups (the owner's): where and how often the hub backs itself up, backing up now, the
// snapshots in the folder, and restoring one — after a confirmation, since the current data is
// replaced — followed by the restart the restore needs.
import { h, clear, messageLine } from "../../lib/dom.js";
import { field } from "../../lib/forms.js";
import { invoke } from "../../lib/bridge.js";
import { panel, dataTable, runForm, loading, LocalRefusal, when } from "./parts.js";

const size = (bytes) => (bytes >= 1e6 ? `${(bytes / 1e6).toFixed(1)} MB` : `${Math.max(1, Math.round(bytes / 1e3))} kB`);

export function backupsSection({ api }) {
  const element = h("div", { class: "stack", dataset: { section: "backups" } });

  const load = async () => {
    const overview = await api.get("/backups", { label: "Loading the backups…" });
    clear(element, settingsPanel(overview), filesPanel(overview));
  };

  const settingsPanel = (overview) => {
    const s = overview.settings;
    const message = messageLine();
    const inputs = {
      schedule: h("select", {}, [["off", "Off"], ["daily", "Every day"], ["hourly", "Every few hours"]].map(([v, t]) => h("option", { value: v, selected: s.schedule === v }, t))),
      time: h("input", { type: "time", value: s.time || "03:00" }),
      everyHours: h("input", { inputmode: "numeric", value: String(s.everyHours) }),
      keep: h("input", { inputmode: "numeric", value: String(s.keep) }),
      folder: h("input", { value: s.folder || "", placeholder: overview.folder }),
    };
    const submit = h("button", { class: "primary", type: "submit" }, "Save");
    const form = h(
      "form",
      { class: "stack", novalidate: true },
      h("div", { class: "inline" }, field("Schedule", inputs.schedule, "schedule"), field("At (daily)", inputs.time, "time"), field("Every (hours)", inputs.everyHours, "everyHours"), field("Keep", inputs.keep, "keep")),
      field("Folder (empty: next to the database)", inputs.folder, "folder"),
      message,
      submit,
    );
    form.addEventListener("submit", async (event) => {
      event.preventDefault();
      const done = await runForm(form, message, () => {
        const refused = new Map();
        for (const key of ["everyHours", "keep"]) if (!/^\d{1,4}$/.test(inputs[key].value.trim())) refused.set(key, "invalid");
        if (refused.size) throw new LocalRefusal(refused);
        const body = { folder: inputs.folder.value.trim() || null, schedule: inputs.schedule.value, time: inputs.time.value, everyHours: Number(inputs.everyHours.value), keep: Number(inputs.keep.value) };
        return api.request("PUT", "/settings/backup", { body, label: "Saving…", button: submit });
      });
      if (done) await load();
    });
    const status = [`Folder: ${overview.folder}`, `Last backup: ${when(overview.lastBackupAt)}`];
    return panel("Backup settings", h("p", { class: "muted" }, status.join(" · ")), overview.lastError ? h("p", { class: "message error" }, `The last backup failed: ${overview.lastError}`) : null, form);
  };

  const filesPanel = (overview) => {
    const message = messageLine();
    const confirm = h("div", {});
    const now = h("button", {
      class: "primary",
      dataset: { test: "backup-now" },
      onclick: async () => {
        try {
          await api.post("/backups", undefined, { label: "Backing up…", button: now });
          await load();
        } catch (error) {
          message.show(error.message);
        }
      },
    }, "Back up now");
    // The app replaces itself, so the call is never answered when the restart works; only the
    // app's own refusal (a coded answer) is worth showing.
    const restartButton = () =>
      h("button", {
        class: "primary",
        dataset: { test: "restart" },
        onclick: () => {
          clear(confirm, h("p", { class: "message info", dataset: { test: "restarting" } }, "kelpo is restarting with the restored data…"));
          invoke("restart_app").catch((error) => error.code && message.show(error.message));
        },
      }, "Restart now");
    const askRestore = (file) => {
      const yes = h("button", {
        class: "danger",
        dataset: { test: "confirm-restore" },
        onclick: async () => {
          try {
            const staged = await api.post("/backups/restore", { file: file.name }, { label: "Checking the backup…", button: yes });
            clear(confirm, h("p", {}, `The backup of “${staged.restaurant}” is ready to restore. kelpo restarts to put it in place.`), restartButton());
          } catch (error) {
            message.show(error.message);
          }
        },
      }, "Yes, restore it");
      clear(confirm, h("div", { class: "sub" }, h("strong", {}, `Restore ${file.name} from ${when(file.createdAt)}?`), h("p", {}, "Everything since that backup is replaced (a snapshot of the current data is made first)."), h("div", { class: "row" }, yes, h("button", { onclick: () => clear(confirm) }, "Cancel"))));
    };
    return panel(
      "Backups",
      overview.restorePending ? h("div", { class: "row" }, h("p", { class: "message info" }, "A restore is waiting for the restart."), restartButton()) : null,
      h("div", { class: "row" }, now),
      dataTable(
        [{ title: "File" }, { title: "Made" }, { title: "Size", num: true }, { title: "" }],
        overview.files.map((f) => [f.name, when(f.createdAt), size(f.sizeBytes), h("button", { dataset: { test: "restore" }, onclick: () => askRestore(f) }, "Restore…")]),
        { empty: "No backups yet.", test: "backups" },
      ),
      confirm,
      message,
    );
  };

  loading(element, load);
  return { element, reload: () => loading(element, load) };
}
