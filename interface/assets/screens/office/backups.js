// Backups (the owner's): where and how often the hub backs itself up, backing up now, the
// snapshots in the folder, and restoring one — after a confirmation, since the current data is
// replaced — followed by the restart the restore needs, and how to keep the replay key when the
// hub moves to another PC.
import { h, clear, messageLine, focusShown } from "../../lib/dom.js";
import { field } from "../../lib/forms.js";
import { invoke } from "../../lib/bridge.js";
import { panel, dataTable, runForm, loading, LocalRefusal, when } from "./parts.js";
import { t } from "../../lib/i18n.js";
import { paths } from "../../lib/paths.js";

const size = (bytes) => (bytes >= 1e6 ? `${(bytes / 1e6).toFixed(1)} MB` : `${Math.max(1, Math.round(bytes / 1e3))} kB`);

export function backupsSection({ api }) {
  const element = h("div", { class: "stack" });

  const load = async () => {
    const overview = await api.get(paths.backups, { label: t("backups.loading_the_backups") });
    clear(element, settingsPanel(overview), filesPanel(overview));
  };

  const settingsPanel = (overview) => {
    const s = overview.settings;
    const message = messageLine();
    const inputs = {
      schedule: h("select", {}, [["off", t("backups.off")], ["daily", t("backups.every_day")], ["hourly", t("backups.every_few_hours")]].map(([v, label]) => h("option", { value: v, selected: s.schedule === v }, label))),
      time: h("input", { type: "time", value: s.time || "03:00" }),
      everyHours: h("input", { inputmode: "numeric", value: String(s.everyHours) }),
      keep: h("input", { inputmode: "numeric", value: String(s.keep) }),
      folder: h("input", { value: s.folder || "", placeholder: overview.folder }),
    };
    const submit = h("button", { class: "primary", type: "submit" }, t("common.save"));
    const form = h(
      "form",
      { class: "stack", novalidate: true },
      h("div", { class: "inline" }, field(t("backups.schedule"), inputs.schedule, "schedule"), field(t("backups.at_daily"), inputs.time, "time"), field(t("backups.every_hours"), inputs.everyHours, "everyHours"), field(t("backups.keep"), inputs.keep, "keep")),
      field(t("backups.folder_hint"), inputs.folder, "folder"),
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
        return api.put(paths.backupSettings, body, { label: t("common.saving"), button: submit });
      });
      if (done) await load();
    });
    const status = [t("backups.folder", { folder: overview.folder }), t("backups.last_backup", { when: when(overview.lastBackupAt) })];
    return panel(t("backups.backup_settings"), h("p", { class: "muted" }, status.join(" · ")), overview.lastError ? h("p", { class: "message error" }, t("backups.backup_failed", { error: overview.lastError })) : null, form);
  };

  const filesPanel = (overview) => {
    const message = messageLine();
    const confirm = h("div", {});
    const now = h("button", {
      class: "primary",
      dataset: { test: "backup-now" },
      onclick: async () => {
        try {
          await api.post(paths.backups, undefined, { label: t("backups.backing_up"), button: now });
          await load();
        } catch (error) {
          message.show(error.message);
        }
      },
    }, t("backups.back_up_now"));
    // The app replaces itself, so the call is never answered when the restart works; only the
    // app's own refusal (a coded answer) is worth showing.
    const restartButton = () =>
      h("button", {
        class: "primary",
        dataset: { test: "restart" },
        onclick: () => {
          clear(confirm, h("p", { class: "message info", dataset: { test: "restarting" } }, t("backups.restarting")));
          invoke("restart_app").catch((error) => error.code && message.show(error.message));
        },
      }, t("backups.restart_now"));
    const askRestore = (file) => {
      const yes = h("button", {
        class: "danger",
        dataset: { test: "confirm-restore" },
        onclick: async () => {
          try {
            const staged = await api.post(paths.backupRestore, { file: file.name }, { label: t("backups.checking_the_backup"), button: yes });
            clear(confirm, h("p", {}, t("backups.restore_ready", { restaurant: staged.restaurant })), restartButton());
          } catch (error) {
            message.show(error.message);
          }
        },
      }, t("backups.yes_restore_it"));
      // The question opens on its way back out: an Enter keeps today's data.
      const keep = h("button", { dataset: { test: "cancel-restore" }, onclick: () => clear(confirm) }, t("common.cancel"));
      clear(confirm, h("div", { class: "sub" }, h("strong", {}, t("backups.restore_q", { file: file.name, when: when(file.createdAt) })), h("p", {}, t("backups.restore_warning")), h("div", { class: "row" }, yes, keep)));
      focusShown(keep);
    };
    return panel(
      t("backups.backups"),
      overview.restorePending ? h("div", { class: "row" }, h("p", { class: "message info" }, t("backups.restore_pending")), restartButton()) : null,
      h("div", { class: "row" }, now),
      dataTable(
        [{ title: t("backups.file") }, { title: t("backups.made") }, { title: t("common.size"), num: true }, { title: "" }],
        overview.files.map((f) => [f.name, when(f.createdAt), size(f.sizeBytes), h("button", { dataset: { test: "restore" }, onclick: () => askRestore(f) }, t("backups.restore"))]),
        { empty: t("backups.no_backups_yet"), test: "backups" },
      ),
      confirm,
      message,
      h("p", { class: "muted", dataset: { test: "keep-replay-key" } }, t("backups.keep_the_replay_key")),
    );
  };

  loading(element, load);
  return { element, reload: () => loading(element, load) };
}
