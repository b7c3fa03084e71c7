// Field errors beside their fields. A form marks each input with `data-field` (the API's field
// path, "taxRates.0.name"); an answer's field errors are all shown at once, and the ones that
// match no field are listed under the form.
import { h } from "./dom.js";
import { fieldErrorText } from "./words.js";

export function field(labelText, input, fieldPath) {
  input.dataset.field = fieldPath;
  const error = h("p", { class: "field-error", dataset: { errorFor: fieldPath }, hidden: true });
  return h("label", { class: "field" }, labelText, input, error);
}

// A field's limits as its input states them (maxlength, min, max), so an error says them.
function limitsOf(form, path) {
  const input = form.querySelector(`[data-field="${CSS.escape(path)}"]`);
  if (!input) return {};
  return { limit: input.maxLength > 0 ? input.maxLength : undefined, min: input.min || undefined, max: input.max || undefined };
}

export function clearFieldErrors(form) {
  for (const el of form.querySelectorAll("[data-error-for]")) {
    el.hidden = true;
    el.textContent = "";
  }
  for (const el of form.querySelectorAll(".invalid")) el.classList.remove("invalid");
}

// Shows every error of `fields` (Map path -> code); answers the texts that found no field.
export function showFieldErrors(form, fields) {
  clearFieldErrors(form);
  const unplaced = [];
  let first = null;
  for (const [path, code] of fields) {
    const slot = form.querySelector(`[data-error-for="${CSS.escape(path)}"]`);
    if (!slot) {
      unplaced.push(fieldErrorText(path, code, limitsOf(form, path)));
      continue;
    }
    slot.textContent = fieldErrorText(path, code, limitsOf(form, path));
    slot.hidden = false;
    slot.parentElement.classList.add("invalid");
    first = first || form.querySelector(`[data-field="${CSS.escape(path)}"]`);
  }
  if (first) first.focus();
  return unplaced;
}
