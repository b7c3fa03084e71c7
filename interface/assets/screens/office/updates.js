// Updates (the owner's): the running version, whether a newer one is offered, its notes, and
// installing it — downloaded with a progress bar, checked against the program's own key by the
// app, put in place of the program and restarted into. Only the main window may do this.
import { h, clear, messageLine } from "../../lib/dom.js";
import { invoke } from "../../lib/bridge.js";
import { panel } from "./parts.js";
import { language, t } from "../../lib/i18n.js";

const CHECK = "plugin:updater|check";
const DOWNLOAD = "plugin:updater|download";
const INSTALL = "plugin:updater|install";
const POLL_MS = 250;

// The updater's own failures are English texts: another language says that it failed, in its
// own words.
function failureText(error) {
  if (language() === "en" || error.code) return error.message;
  return t("updates.update_failed");
}

export function updatesSection() {
  const element = h("div", { class: "stack" });
  const message = messageLine();
  const body = h("div", { class: "stack" });
  const checkButton = h("button", { class: "primary", dataset: { test: "update-check" }, onclick: () => check() }, t("updates.check_for_updates"));

  const check = async () => {
    message.show("");
    checkButton.disabled = true;
    clear(body, h("p", { class: "muted", role: "status" }, t("updates.looking")));
    try {
      const update = await invoke(CHECK);
      clear(body, update ? offer(update) : h("p", { dataset: { test: "update-none" } }, t("updates.up_to_date")));
    } catch (error) {
      clear(body);
      message.show(failureText(error));
    } finally {
      checkButton.disabled = false;
    }
  };

  const offer = (update) => {
    const bar = h("progress", { max: 1, value: 0, hidden: true, dataset: { test: "update-progress" } });
    const status = h("p", { class: "muted", role: "status" });
    const install = h("button", { class: "primary", dataset: { test: "update-install" }, onclick: () => run() }, t("updates.install_version", { version: update.version }));
    const run = async () => {
      message.show("");
      install.disabled = checkButton.disabled = true;
      bar.hidden = false;
      try {
        const progress = await download(bar, status);
        if (progress.state === "failed") throw new Error(progress.error);
        status.textContent = t("updates.restarting");
        // The app restarts as soon as the program is replaced: this call gets no answer then.
        await invoke(INSTALL);
      } catch (error) {
        message.show(failureText(error));
        install.disabled = checkButton.disabled = false;
      }
    };
    return h(
      "div",
      { class: "stack", dataset: { test: "update-offer" } },
      h("p", {}, h("strong", {}, t("updates.update_available", { version: update.version })), update.date ? t("updates.this_is_released", { current: update.currentVersion, date: update.date.slice(0, 10) }) : t("updates.this_is", { current: update.currentVersion })),
      update.notes ? h("p", { class: "update-notes" }, update.notes) : null,
      bar,
      status,
      install,
    );
  };

  const version = h("p", { class: "muted", dataset: { test: "update-version" } });
  clear(element, panel(t("updates.updates"), version, message, body, checkButton));
  invoke("plugin:app|version")
    .then((v) => (version.textContent = t("updates.version", { v })))
    .catch(() => (version.textContent = ""));
  return { element };
}

// Starts the download (or follows the one running) until it ends, showing its progress.
async function download(bar, status) {
  for (;;) {
    const progress = await invoke(DOWNLOAD);
    if (progress.contentLength) {
      bar.max = progress.contentLength;
      bar.value = progress.downloaded;
      status.textContent = `Downloading… ${Math.floor((100 * progress.downloaded) / progress.contentLength)} %`;
    } else {
      bar.removeAttribute("value");
      status.textContent = t("updates.downloading");
    }
    if (progress.state !== "downloading") return progress;
    await new Promise((resolve) => setTimeout(resolve, POLL_MS));
  }
}
