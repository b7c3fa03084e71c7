// The staff's words for the API's field-error codes live in the text tables (lib/i18n.js);
// this name stays for the screens that import it.
export { fieldErrorText } from "./i18n.js";
