#include "devices/documents.hpp"

namespace kelpo::devices::escpos {

Bytes report(const ReportTicket& r) {
  Doc doc(r.width);
  doc.start();
  doc.align_centre();
  doc.bold(true);
  doc.double_size();
  doc.text_line(r.title);
  doc.normal_size();
  doc.bold(false);
  for (const auto& line : r.header_lines) doc.text_line(line);
  doc.align_left();
  for (const auto& section : r.sections) {
    if (section.pairs.empty()) continue;
    doc.rule('-');
    doc.bold(true);
    doc.text_line(section.title);
    doc.bold(false);
    for (const auto& [label, value] : section.pairs) doc.two_columns(label, value);
  }
  if (!r.totals.empty()) {
    doc.rule('=');
    doc.bold(true);
    for (const auto& [label, value] : r.totals) doc.two_columns(label, value);
    doc.bold(false);
  }
  doc.feed_and_cut(4);
  return std::move(doc).take();
}

Bytes test_page(std::string_view printer_name, std::size_t width, bool english) {
  Doc doc(width);
  doc.start();
  doc.align_centre();
  doc.double_size();
  doc.text_line("kelpo");
  doc.normal_size();
  doc.text_line(printer_name);
  doc.text_line(english ? "Printer ready" : "Impresora lista");
  doc.align_left();
  doc.rule('-');
  doc.text_line("\u00e1\u00e9\u00ed\u00f3\u00fa \u00f1 \u00bf? \u00a1! \u20ac");
  std::string ruler;
  while (ruler.size() < width) ruler += "0123456789";
  ruler.resize(width);
  doc.text_line(ruler);
  doc.text_line(english ? "If the numbers are cut off or wrap to a second line, change the paper "
                          "width in Settings > Printers."
                        : "Si los n\u00fameros se cortan o pasan a otro rengl\u00f3n, cambia el "
                          "ancho de papel en Ajustes > Impresoras.");
  doc.feed_and_cut(3);
  return std::move(doc).take();
}

}  // namespace kelpo::devices::escpos
