// Pieces every back-office section builds with: a titled panel, a data table, a cell with its
// field-error slot, and running a form's action with the hub's field errors put beside fields.
import { h, clear, messageLine } from "../../lib/dom.js";
import { showFieldErrors, clearFieldErrors } from "../../lib/forms.js";
import { t, sayCase } from "../../lib/i18n.js";
import { formatWhen } from "../../lib/zone.js";
import { confirmDialog } from "../../components/dialog.js";

export function panel(title, ...children) {
  return h("section", { class: "panel" }, h("h2", {}, title), ...children);
}

// columns: [{title, num?}], rows: arrays of cells (text or nodes); `rowProps(i)` adds attributes.
export function dataTable(columns, rows, { empty = t("common.nothing_yet"), rowProps = () => ({}), test } = {}) {
  if (!rows.length) return h("p", { class: "empty muted" }, empty);
  return h(
    "table",
    { class: "data", dataset: test ? { test } : undefined },
    h("thead", {}, h("tr", {}, columns.map((c) => h("th", { class: c.num ? "num" : null }, c.title)))),
    // Each cell carries its column's title, which a narrow screen shows beside it on the row's card.
    h("tbody", {}, rows.map((cells, i) => h("tr", rowProps(i), cells.map((cell, j) => h("td", { class: columns[j] && columns[j].num ? "num" : null, dataset: { label: columns[j] && typeof columns[j].title === "string" ? columns[j].title : "" } }, cell))))),
  );
}

// An input with its error slot under it, for grids where a labelled field would not fit.
export function cell(input, fieldPath, labelText) {
  input.dataset.field = fieldPath;
  if (labelText) input.setAttribute("aria-label", labelText);
  return h("div", { class: "stack tight" }, input, h("p", { class: "field-error", dataset: { errorFor: fieldPath }, hidden: true }));
}

// A refusal found before anything is sent, shaped like the hub's.
export class LocalRefusal extends Error {
  constructor(fields) {
    super(t("common.check_fields"));
    this.fields = fields;
  }
}

// Runs `action` for `form`: clears the old errors, and on a refusal shows every field error
// beside its field and the rest (or the hub's message) in `message`. Answers the action's
// result, or undefined when it was refused.
export async function runForm(form, message, action) {
  message.show(null);
  clearFieldErrors(form);
  try {
    return await action();
  } catch (error) {
    const fields = error.fields || new Map();
    const unplaced = showFieldErrors(form, fields);
    message.show(fields.size ? [t("common.check_fields"), ...unplaced].join(" ") : error.message);
    return undefined;
  }
}

// A section's loading: shows the failure with a way to try again.
export async function loading(element, load) {
  try {
    await load();
  } catch (error) {
    const message = messageLine();
    element.replaceChildren(message, h("button", { onclick: () => loading(element, load) }, t("common.try_again")));
    message.show(error.message);
  }
}

// Asks before archiving: the tap cannot be undone from the screen. `name` gives the shared
// question; `title` and `text` a list's own.
function confirmArchive({ name, title = t("common.archive_title", { name }), text = t("common.archive_text", { name }) }) {
  return confirmDialog({ title, text, yes: t("common.archive"), danger: true, test: "archive-confirm" });
}

// Every list's archive button, sent through `api`. A tap asks first (`ask`: {name} or {title, text}; null asks
// nothing), then DELETEs `path` with the button busy and calls `done`. A refusal is shown in
// `message` (in the words of its case where `cases` names one, see `sayCase`), and with a
// `form` its field errors go beside that form's fields.
export function archiveButton(api, { path, done, message, ask = null, form = null, cases = {}, test, hidden = false }) {
  const button = h("button", { type: "button", class: "danger", dataset: test ? { test } : undefined, hidden }, t("common.archive"));
  const archive = () =>
    api.del(path, { label: t("common.archiving"), button }).catch((error) => {
      throw sayCase(error, cases);
    });
  button.addEventListener("click", async () => {
    if (ask && !(await confirmArchive(ask))) return;
    if (form) {
      if ((await runForm(form, message, archive)) !== undefined) await done();
      return;
    }
    try {
      await archive();
      await done();
    } catch (error) {
      message.show(error.message);
    }
  });
  return button;
}

// The query of a list's page after `bound`, the last row shown (its time and id): rows written
// meanwhile never shift the pages.
export function pageAfter(bound) {
  return bound ? { before: bound.createdAt, beforeId: bound.id } : {};
}

export function when(ms) {
  return ms ? formatWhen(ms, { date: true }) : "—";
}

// Marks a panel as held once someone types, picks or pages in it: a live redraw then leaves it
// as it is, so another device's change never wipes a half-typed form or the page being read.
export function holdWhenUsed(node) {
  const hold = () => (node.dataset.held = "true");
  node.addEventListener("input", hold);
  node.addEventListener("change", hold);
  return node;
}

const heldNow = (node) => {
  const focused = document.activeElement;
  return node.dataset.held === "true" || (node.contains(focused) && focused.matches("input, select, textarea"));
};

// A section drawn from hub data that other devices change. `read()` answers the data and
// `draw(data)` the section's panels, always the same number in the same order (null for one
// left out). `reload` redraws everything (after this screen's own action); `refresh` (on a live
// event) fetches again and redraws only when the data changed, and then only the panels nobody
// holds. Both run one at a time in the order asked, so an older answer is never drawn over a
// newer one; refreshes asked while one waits its turn are one refresh. A failed refresh leaves
// the screen as it was: the next event or resync tries again.
export function liveSection(element, read, draw) {
  let shown = null;
  let chain = Promise.resolve();
  let refreshWaiting = false;
  const inTurn = (step) => (chain = chain.then(step));
  const reload = () =>
    inTurn(() =>
      loading(element, async () => {
        const data = await read();
        shown = JSON.stringify(data);
        clear(element, ...draw(data).filter(Boolean));
      }),
    );
  const refresh = () => {
    if (refreshWaiting) return chain;
    refreshWaiting = true;
    return inTurn(async () => {
      refreshWaiting = false;
      let data;
      try {
        data = await read();
      } catch {
        return;
      }
      const text = JSON.stringify(data);
      if (text === shown) return;
      shown = text;
      const panels = draw(data).filter(Boolean);
      const old = [...element.children];
      if (old.length !== panels.length) return void clear(element, ...panels);
      panels.forEach((node, i) => heldNow(old[i]) || old[i].replaceWith(node));
    });
  };
  return { reload, refresh };
}
