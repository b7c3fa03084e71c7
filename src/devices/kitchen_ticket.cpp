#include "devices/documents.hpp"

namespace kelpo::devices::escpos {

Bytes kitchen_ticket(const KitchenTicket& t) {
  Doc doc(t.width);
  doc.start();
  doc.align_centre();
  doc.text_line(text::to_upper(t.station_name));
  doc.bold(true);
  doc.double_size();
  doc.text_line("#" + t.number);
  doc.normal_size();
  if (t.addition) doc.text_line(t.english ? "** ADD-ON **" : "** ADICIONAL **");
  doc.text_line(t.order_line);
  doc.bold(false);
  doc.text_line(t.staff_name ? t.time + " \u00b7 " + *t.staff_name : t.time);
  doc.align_left();
  doc.rule('=');
  for (const auto& item : t.items) {
    doc.bold(true);
    doc.double_height();
    doc.text_line(std::to_string(item.quantity) + "x " + item.name);
    doc.normal_size();
    doc.bold(false);
    for (const auto& option : item.options) doc.text_line("   " + option);
    if (!item.removed.empty() || !item.extra.empty()) {
      doc.bold(true);
      for (const auto& name : item.removed) {
        doc.text_line("   " + std::string(text::change_label(t.english, true)) + " " + name);
      }
      for (const auto& name : item.extra) doc.text_line("   EXTRA " + name);
      doc.bold(false);
    }
    if (item.notes) doc.text_line("   > " + *item.notes);
  }
  if (t.notes) {
    doc.rule('-');
    doc.bold(true);
    doc.text_line(*t.notes);
    doc.bold(false);
  }
  doc.rule('=');
  doc.feed_and_cut(4);
  return std::move(doc).take();
}

}  // namespace kelpo::devices::escpos
