#include "api/thread_pool.h"

#include <utility>

namespace zarvel::api {

ThreadPool::ThreadPool(ThreadPoolOptions options) : options_(options) {}

ThreadPool::~ThreadPool() { Shutdown(); }

void ThreadPool::Enqueue(std::function<void()> task) {
  std::vector<std::thread> ended;
  {
    std::lock_guard lock(mutex_);
    if (shutdown_) return;
    tasks_.push_back(std::move(task));
    // Every idle thread will take one of the queued tasks; start another thread for the rest.
    if (tasks_.size() > waiting_ && threads_.size() < options_.maxThreads) {
      const auto self = threads_.emplace(threads_.end());
      *self = std::thread(&ThreadPool::work, this, self);
    }
    wake_.notify_one();
    ended.swap(finished_);
  }
  for (auto& thread : ended) thread.join();
}

void ThreadPool::Shutdown() {
  std::list<std::thread> threads;
  std::vector<std::thread> ended;
  {
    std::lock_guard lock(mutex_);
    shutdown_ = true;
    wake_.notify_all();
    threads.swap(threads_);
    ended.swap(finished_);
  }
  for (auto& thread : threads) thread.join();
  for (auto& thread : ended) thread.join();
}

size_t ThreadPool::ThreadCount() const {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

void ThreadPool::work(std::list<std::thread>::iterator self) {
  std::unique_lock lock(mutex_);
  while (true) {
    if (!tasks_.empty()) {
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      try {
        task();
      } catch (...) {
        // The task's own failure; the thread goes on serving.
      }
      task = nullptr;
      lock.lock();
      continue;
    }
    if (shutdown_) return;
    ++waiting_;
    const bool woken = wake_.wait_for(lock, options_.idleTimeout, [this] { return !tasks_.empty() || shutdown_; });
    --waiting_;
    if (!woken && threads_.size() > options_.minThreads) {
      // Idle above the floor: leave the pool; the next Enqueue or Shutdown joins this thread.
      finished_.push_back(std::move(*self));
      threads_.erase(self);
      return;
    }
  }
}

}  // namespace zarvel::api
