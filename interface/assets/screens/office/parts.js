// Pieces every back-office section builds with: a titled panel, a data table, a cell with its
// field-error slot, and running a form's action with the hub's field errors put beside fields.
import { h, messageLine } from "../../lib/dom.js";
import { showFieldErrors, clearFieldErrors } from "../../lib/forms.js";

export function panel(title, ...children) {
  return h("section", { class: "panel" }, h("h2", {}, title), ...children);
}

// columns: [{title, num?}], rows: arrays of cells (text or nodes); `rowProps(i)` adds attributes.
export function dataTable(columns, rows, { empty = "Nothing yet.", rowProps = () => ({}), test } = {}) {
  if (!rows.length) return h("p", { class: "empty muted" }, empty);
  return h(
    "table",
    { class: "data", dataset: test ? { test } : undefined },
    h("thead", {}, h("tr", {}, columns.map((c) => h("th", { class: c.num ? "num" : null }, c.title)))),
    h("tbody", {}, rows.map((cells, i) => h("tr", rowProps(i), cells.map((cell, j) => h("td", { class: columns[j] && columns[j].num ? "num" : null }, cell))))),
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
    super("Check the marked fields.");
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
    message.show(fields.size ? ["Check the marked fields.", ...unplaced].join(" ") : error.message);
    return undefined;
  }
}

// A section's loading: shows the failure with a way to try again.
export async function loading(element, load) {
  try {
    await load();
  } catch (error) {
    const message = messageLine();
    element.replaceChildren(message, h("button", { onclick: () => loading(element, load) }, "Try again"));
    message.show(error.message);
  }
}

export function when(ms) {
  return ms ? new Date(ms).toLocaleString() : "—";
}
