// Plugins (the owner's): each one's switch, and linking it to its account — the code to type on
// the service's page, waited for until approved — or unlinking it; below, the messages of its
// service the hub could not read (a guest may be waiting on one), a page at a time, each
// dismissed once handled, with how many older ones the hub dropped to keep the newest.
import { h, clear, messageLine } from "../../lib/dom.js";
import { panel, loading, when } from "./parts.js";
import { t, has, wordsWhenDrawn } from "../../lib/i18n.js";
import { paths } from "../../lib/paths.js";

const NAMES = wordsWhenDrawn(() => ({ kelpo_online: ["kelpo Online", t("plugins.online_about")] }));
const LETTERS_PAGE = 20;

// Why the hub could not read a letter, in the screen's language by its code and the field it
// names; a letter an older hub kept has only the hub's English words.
function reasonText(letter) {
  const code = letter.reasonCode;
  if (!code || !has(`dead_letter.${code}`)) return letter.reason;
  const details = letter.reasonDetails || {};
  const subject = details.subject === "order" ? "order" : "message";
  const reason = t(`dead_letter.${code}`, { ...details, field: details.field || t(`dead_letter.the_${subject}`) });
  return t(`dead_letter.unreadable_${subject}`, { reason });
}

export function pluginsSection({ api }) {
  const element = h("div", { class: "stack" });
  let poll = null;
  // Each plugin's dead-letter pages: where each page shown so far starts (null: the newest),
  // and which one is shown. A page starts after the last letter of the one before it.
  const letterPages = {};
  const pagesOf = (id) => (letterPages[id] ||= { starts: [null], index: 0 });
  const readLetters = async (id) => {
    const pages = pagesOf(id);
    const start = pages.starts[pages.index];
    const query = { limit: LETTERS_PAGE, ...(start ? { before: start.keptAt, beforeId: start.id } : {}) };
    const page = await api.get(paths.pluginDeadLetters(id, query), { label: t("plugins.loading_the_plugins") });
    pages.starts = pages.starts.slice(0, pages.index + 1);
    if (page.letters.length === LETTERS_PAGE) pages.starts.push(page.letters[page.letters.length - 1]);
    return page;
  };

  const load = async () => {
    clearTimeout(poll);
    const plugins = await api.get(paths.plugins, { label: t("plugins.loading_the_plugins") });
    const letters = await Promise.all(plugins.map((p) => readLetters(p.id)));
    clear(element, plugins.length ? plugins.map((p, i) => card(p, letters[i])) : panel(t("plugins.plugins"), h("p", { class: "muted" }, t("plugins.none_built"))));
    // While a link waits for the owner's approval, look again now and then.
    if (plugins.some((p) => p.pending) && element.isConnected !== false) poll = setTimeout(() => element.isConnected && loading(element, load), 3000);
  };

  const card = (plugin, page) => {
    const [name, about] = NAMES()[plugin.id] || [plugin.id, ""];
    const message = messageLine();
    const act = (run) => async (event) => {
      try {
        await run(event.currentTarget);
        await load();
      } catch (error) {
        message.show(error.message);
      }
    };
    const toggle = h("input", { type: "checkbox", checked: plugin.enabled, onchange: act(() => api.patch(paths.plugin(plugin.id), { enabled: toggle.checked }, { label: t("common.saving") })) });
    const state = plugin.pending
      ? h(
          "div",
          { class: "stack" },
          h("p", {}, t("plugins.open_and_type_code")),
          h("a", { href: plugin.pending.verifyUrl, target: "_blank", rel: "noopener noreferrer" }, plugin.pending.verifyUrl),
          h("div", { class: "pairing-code" }, plugin.pending.userCode),
          h("p", { class: "muted" }, t("plugins.valid_until", { when: when(plugin.pending.expiresAt) })),
          h("button", { onclick: act((button) => api.del(paths.pluginConnect(plugin.id), { label: t("common.stopping"), button })) }, t("plugins.stop_waiting")),
        )
      : plugin.connected
        ? h("div", { class: "row" }, h("span", { class: plugin.online ? "over" : "muted" }, plugin.online ? t("plugins.linked_and_online") : t("plugins.linked_offline")), h("button", { class: "danger", onclick: act((button) => api.post(paths.pluginDisconnect(plugin.id), undefined, { label: t("plugins.unlinking"), button })) }, t("plugins.disconnect")))
        : h("button", { class: "primary", disabled: !plugin.enabled, onclick: act((button) => api.post(paths.pluginConnect(plugin.id), undefined, { label: t("plugins.connecting"), button })) }, t("plugins.connect"));
    const pages = pagesOf(plugin.id);
    const turn = (step) => () => {
      pages.index += step;
      loading(element, load);
    };
    const letters = page.letters;
    const pager =
      pages.index > 0 || pages.starts.length > pages.index + 1
        ? h(
            "div",
            { class: "pager" },
            h("button", { dataset: { test: "dead-letters-newer" }, disabled: pages.index === 0, onclick: turn(-1) }, t("common.newer")),
            h("span", { class: "muted" }, t("common.page_n", { n: pages.index + 1 })),
            h("button", { dataset: { test: "dead-letters-older" }, disabled: pages.starts.length <= pages.index + 1, onclick: turn(1) }, t("common.older")),
          )
        : null;
    const dropped = page.dropped > 0 ? h("p", { class: "muted", dataset: { test: "dead-letters-dropped" } }, t("plugins.dead_letters_dropped", { n: page.dropped })) : null;
    const unread = letters.length || pages.index > 0 || dropped
      ? h(
          "div",
          { class: "stack", dataset: { test: "dead-letters" } },
          h("h3", {}, t("plugins.dead_letters")),
          h("p", { class: "muted" }, t("plugins.dead_letters_hint")),
          dropped,
          ...letters.map((letter) =>
            h(
              "div",
              { class: "stack", dataset: { letter: letter.id } },
              h("div", { class: "row" }, h("span", {}, when(letter.keptAt)), h("span", { class: "muted", dataset: { test: "dead-letter-reason" } }, reasonText(letter)), h("button", { onclick: act((button) => api.del(paths.pluginDeadLetter(plugin.id, letter.id), { label: t("plugins.dismissing"), button })) }, t("plugins.dismiss"))),
              h("code", { class: "muted" }, letter.message),
            ),
          ),
          pager,
        )
      : null;
    return panel(name, about ? h("p", { class: "muted" }, about) : null, h("label", { class: "check" }, toggle, t("plugins.on")), state, unread, message);
  };

  loading(element, load);
  return { element, reload: () => loading(element, load) };
}
