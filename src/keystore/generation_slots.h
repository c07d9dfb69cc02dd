// GenerationSlots: how many keystore generations may run at once.
//
// Each generation runs `keytool` (a JVM) twice, one run after the other; taking a slot for the
// whole generation bounds the number of keytool processes to the number of slots. A caller that
// finds every slot taken waits its turn, in no particular order, up to a limit counted from when
// it asked, and is then turned away.
//
// Thread safety: every operation may be called from any number of threads at once; a Lease
// belongs to the thread that holds it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>

namespace zarvel::keystore {

class GenerationSlots {
 public:
  // Gives its slot back when it goes.
  class Lease {
   public:
    explicit Lease(GenerationSlots* slots) : slots_(slots) {}
    Lease(Lease&& other) noexcept : slots_(other.slots_) { other.slots_ = nullptr; }
    Lease& operator=(Lease&&) = delete;
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease();

   private:
    GenerationSlots* slots_;
  };

  static constexpr size_t kDefaultSlots = 2;

  explicit GenerationSlots(size_t slots = kDefaultSlots);

  // A slot, as soon as one is free and at most `wait` from now; nothing when none was.
  std::optional<Lease> Take(std::chrono::milliseconds wait);

  // How many callers wait for a slot, and a wait for that number to reach `count` (false when it
  // did not within `timeout`): for tests and anyone who watches the server.
  size_t Waiting() const;
  bool WaitForWaiting(size_t count, std::chrono::milliseconds timeout) const;

 private:
  void giveBack();

  const size_t slots_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  size_t taken_ = 0;
  size_t waiting_ = 0;
};

}  // namespace zarvel::keystore
