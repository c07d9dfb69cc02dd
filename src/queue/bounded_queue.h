// BoundedQueue: a first-in-first-out queue of fixed capacity between producers and consumers.
//
// Push waits while the queue is full; with capacity 0 every Push waits until a consumer has taken
// its value (a hand-over). Pop waits while the queue is empty. Values leave in the order they came.
// Close is for ending workers (tests, shutdown of a test server): later Pushes are refused, and
// Pop drains what is left and then returns nothing.
//
// Thread safety: every operation may be called from any number of threads at once.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace zarvel::queue {

template <typename T>
class BoundedQueue {
 public:
  explicit BoundedQueue(size_t capacity) : capacity_(capacity) {}
  BoundedQueue(const BoundedQueue&) = delete;
  BoundedQueue& operator=(const BoundedQueue&) = delete;

  // Appends the value, then waits until it fits within the capacity (capacity 0: until it has been
  // taken). False, without inserting, when the queue is closed.
  bool Push(T value) {
    std::unique_lock lock(mu_);
    if (closed_) return false;
    // Values wait in one line; the one numbered `ticket` is within the capacity once fewer than
    // `capacity_` values ahead of it are still untaken.
    const uint64_t ticket = pushed_++;
    items_.push_back(std::move(value));
    notEmpty_.notify_one();
    taken_.wait(lock, [&] { return closed_ || ticket < popped_ + capacity_; });
    return true;
  }

  // The oldest value; waits while the queue is empty. Nothing once the queue is closed and empty.
  std::optional<T> Pop() {
    std::unique_lock lock(mu_);
    notEmpty_.wait(lock, [&] { return !items_.empty() || closed_; });
    if (items_.empty()) return std::nullopt;
    T value = std::move(items_.front());
    items_.pop_front();
    ++popped_;
    taken_.notify_all();
    return value;
  }

  // Refuses further values and wakes every waiter. Values already in stay to be taken.
  void Close() {
    std::lock_guard lock(mu_);
    closed_ = true;
    notEmpty_.notify_all();
    taken_.notify_all();
  }

  // Values inserted and not yet taken, including those whose Push still waits for room.
  size_t Size() const {
    std::lock_guard lock(mu_);
    return items_.size();
  }


 private:
  const size_t capacity_;
  mutable std::mutex mu_;
  std::condition_variable notEmpty_;
  std::condition_variable taken_;
  std::deque<T> items_;
  uint64_t pushed_ = 0;
  uint64_t popped_ = 0;
  bool closed_ = false;
};

}  // namespace zarvel::queue
