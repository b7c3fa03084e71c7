#pragma once

#include <cstddef>
#include <optional>
#include <semaphore>
#include <utility>

// A bound on how many photo jobs decode at once. Each job may legitimately make the hub hold
// hundreds of megabytes (a 144-megapixel upload), so a burst of uploads must queue rather than
// multiply that. Thread-safe; a waiting job blocks its (blocking-work) thread until a slot frees.
namespace kelpo::hub::photos {

class JobGate {
 public:
  explicit JobGate(std::ptrdiff_t slots) : free_(slots) {}
  JobGate(const JobGate&) = delete;
  JobGate& operator=(const JobGate&) = delete;

  // A held slot; leaving its scope frees it.
  class Slot {
   public:
    Slot(Slot&& other) noexcept : gate_(std::exchange(other.gate_, nullptr)) {}
    Slot& operator=(Slot&&) = delete;
    ~Slot() {
      if (gate_) gate_->free_.release();
    }

   private:
    friend class JobGate;
    explicit Slot(JobGate* gate) : gate_(gate) {}
    JobGate* gate_;
  };

  // Waits for a free slot.
  Slot enter();
  // A slot when one is free now, none otherwise.
  std::optional<Slot> try_enter();

 private:
  std::counting_semaphore<> free_;
};

// The gate every photo decode passes: two at a time, so two cores and at most two decoded
// images' worth of memory go to photos while the rest of the hub keeps serving.
JobGate& photo_jobs();
inline constexpr std::ptrdiff_t photo_job_slots = 2;

}  // namespace kelpo::hub::photos
