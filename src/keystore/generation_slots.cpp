#include "keystore/generation_slots.h"

namespace zarvel::keystore {

GenerationSlots::Lease::~Lease() {
  if (slots_ != nullptr) slots_->giveBack();
}

GenerationSlots::GenerationSlots(size_t slots) : slots_(slots) {}

std::optional<GenerationSlots::Lease> GenerationSlots::Take(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  ++waiting_;
  changed_.notify_all();
  const bool free = changed_.wait_for(lock, wait, [this] { return taken_ < slots_; });
  --waiting_;
  changed_.notify_all();
  if (!free) return std::nullopt;
  ++taken_;
  return std::optional<Lease>(std::in_place, this);
}

size_t GenerationSlots::Waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

bool GenerationSlots::WaitForWaiting(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return waiting_ >= count; });
}

void GenerationSlots::giveBack() {
  std::lock_guard lock(mutex_);
  --taken_;
  changed_.notify_all();
}

}  // namespace zarvel::keystore
