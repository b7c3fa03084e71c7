#include "hub/mdns/zone.hpp"

#include <algorithm>

namespace kelpo::hub::mdns {

namespace {

constexpr std::uint16_t kType(dns::Type type) { return static_cast<std::uint16_t>(type); }
constexpr std::uint16_t kClassAny = 255;

bool asks_for(const dns::Question& q, dns::Type type) {
  return q.type == kType(type) || q.type == kType(dns::Type::any);
}

dns::Record record(const dns::Name& name, std::uint32_t ttl, bool unique, dns::RecordData data) {
  return dns::Record{name, dns::kClassIn, unique, ttl, std::move(data)};
}

dns::Record ptr_of(const Service& s) {
  return record(s.type, kServiceTtl, false, dns::PtrRecord{s.instance});
}
dns::Record srv_of(const Service& s) {
  return record(s.instance, kHostTtl, true, dns::SrvRecord{0, 0, s.port, s.host});
}
dns::Record txt_of(const Service& s) { return record(s.instance, kServiceTtl, true, s.txt); }
std::vector<dns::Record> a_of(const Service& s, const std::vector<Ipv4>& addresses) {
  std::vector<dns::Record> records;
  for (const auto& address : addresses) {
    records.push_back(record(s.host, kHostTtl, true, dns::ARecord{address}));
  }
  return records;
}

bool same_record(const dns::Record& a, const dns::Record& b) {
  return a.name == b.name && a.type() == b.type() && a.data == b.data;
}

// The querier already holds this record with at least half its lifetime left.
bool known(const dns::Message& query, const dns::Record& r) {
  return std::any_of(query.answers.begin(), query.answers.end(),
                     [&](const dns::Record& k) { return same_record(k, r) && k.ttl >= r.ttl / 2; });
}

void add_unique(std::vector<dns::Record>& into, dns::Record r) {
  for (const auto& have : into) {
    if (same_record(have, r)) return;
  }
  into.push_back(std::move(r));
}

}  // namespace

const dns::Name& service_type_enumeration_name() {
  static const dns::Name name = *dns::Name::parse("_services._dns-sd._udp.local");
  return name;
}

std::optional<dns::Message> answer(const dns::Message& query, const std::vector<Service>& services,
                                   const std::vector<Ipv4>& addresses, QueryOrigin origin) {
  if (query.is_response()) return std::nullopt;
  std::vector<dns::Record> answers;
  std::vector<dns::Record> additionals;
  for (const auto& q : query.questions) {
    if (q.klass != dns::kClassIn && q.klass != kClassAny) continue;
    for (const auto& s : services) {
      if (q.name == service_type_enumeration_name() && asks_for(q, dns::Type::ptr)) {
        add_unique(answers, record(service_type_enumeration_name(), kServiceTtl, false,
                                   dns::PtrRecord{s.type}));
      }
      if (q.name == s.type && asks_for(q, dns::Type::ptr)) {
        if (!known(query, ptr_of(s))) {
          add_unique(answers, ptr_of(s));
          // Everything a browser needs next, so it resolves the instance in one round.
          add_unique(additionals, srv_of(s));
          add_unique(additionals, txt_of(s));
          for (auto& a : a_of(s, addresses)) add_unique(additionals, std::move(a));
        }
      }
      if (q.name == s.instance) {
        if (asks_for(q, dns::Type::srv)) {
          add_unique(answers, srv_of(s));
          for (auto& a : a_of(s, addresses)) add_unique(additionals, std::move(a));
        }
        if (asks_for(q, dns::Type::txt)) add_unique(answers, txt_of(s));
      }
      if (q.name == s.host && asks_for(q, dns::Type::a)) {
        for (auto& a : a_of(s, addresses)) add_unique(answers, std::move(a));
      }
    }
  }
  std::erase_if(answers, [&](const dns::Record& r) { return known(query, r); });
  std::erase_if(additionals, [&](const dns::Record& r) {
    return std::any_of(answers.begin(), answers.end(),
                       [&](const dns::Record& a) { return same_record(a, r); });
  });
  if (answers.empty()) return std::nullopt;

  dns::Message response;
  response.flags = dns::kFlagResponse | dns::kFlagAuthoritative;
  response.answers = std::move(answers);
  response.additionals = std::move(additionals);
  if (origin.legacy_unicast) {
    // A plain DNS client expects its id and question back, short lifetimes and no
    // cache-flush bits, which it would read as part of the class.
    response.id = query.id;
    response.questions = query.questions;
    for (auto* section : {&response.answers, &response.additionals}) {
      for (auto& r : *section) {
        r.ttl = std::min(r.ttl, kLegacyTtl);
        r.cache_flush = false;
      }
    }
  }
  return response;
}

dns::Message announcement(const Service& service, const std::vector<Ipv4>& addresses,
                          bool goodbye) {
  dns::Message message;
  message.flags = dns::kFlagResponse | dns::kFlagAuthoritative;
  message.answers = {ptr_of(service), srv_of(service), txt_of(service)};
  if (goodbye) {
    for (auto& r : message.answers) r.ttl = 0;
  } else {
    for (auto& a : a_of(service, addresses)) message.answers.push_back(std::move(a));
  }
  return message;
}

}  // namespace kelpo::hub::mdns
