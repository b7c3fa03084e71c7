#include "store/write_seal.hpp"

namespace kelpo::store {
namespace {

thread_local const WriteSeal* closed_here = nullptr;

}  // namespace

WriteSeal::Scope::Scope(const WriteSeal* closed) : earlier_(closed_here) { closed_here = closed; }

WriteSeal::Scope::~Scope() { closed_here = earlier_; }

WriteSeal::Scope WriteSeal::close(bool closes) const { return Scope(closes ? this : closed_here); }

bool WriteSeal::closed_on_this_thread() { return closed_here != nullptr; }

}  // namespace kelpo::store
