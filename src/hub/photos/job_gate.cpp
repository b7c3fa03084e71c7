#include "hub/photos/job_gate.hpp"

namespace kelpo::hub::photos {

JobGate::Slot JobGate::enter() {
  free_.acquire();
  return Slot(this);
}

std::optional<JobGate::Slot> JobGate::try_enter() {
  if (!free_.try_acquire()) return std::nullopt;
  return Slot(this);
}

JobGate& photo_jobs() {
  static JobGate gate(photo_job_slots);
  return gate;
}

}  // namespace kelpo::hub::photos
