// A print job that failed after a send or a payment, said in the restaurant's language by its
// code (the hub's message is English, for its log), naming the work areas whose tickets did not
// come out: "Barra no recibió su comanda: Impresora barra no responde…".
import { has, t } from "./i18n.js";

// `stations` are the work areas with the printers they print on (`printerIds`).
export function printFailureText(failure, stations = []) {
  const why = has(`print.${failure.code}`) ? t(`print.${failure.code}`) : t("print.failed");
  const areas = (stations || []).filter((s) => (s.printerIds || []).includes(failure.printerId)).map((s) => s.name);
  const printer = failure.printerName || t("entity.printer");
  return areas.length ? t("print.area_missed", { areas: areas.join(", "), printer, why }) : t("print.printer_missed", { printer, why });
}
