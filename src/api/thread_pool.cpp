#include "api/thread_pool.h"

#include <system_error>
#include <utility>

namespace zarvel::api {

ThreadPool::ThreadPool(ThreadPoolOptions options, ThreadStarter startThread)
    : options_(options), startThread_(std::move(startThread)) {}

ThreadPool::~ThreadPool() { Shutdown(); }

void ThreadPool::Enqueue(std::function<void()> task) {
  std::vector<std::thread> ended;
  std::function<void()> here;
  {
    std::lock_guard lock(mutex_);
    if (shutdown_) return;
    tasks_.push_back(std::move(task));
    // Every idle thread will take one of the queued tasks; start another thread for the rest.
    if (tasks_.size() > waiting_ && threads_.size() < options_.maxThreads) {
      const auto self = threads_.emplace(threads_.end());
      try {
        auto body = [this, self] { work(self); };
        *self = startThread_ ? startThread_(body) : std::thread(body);
      } catch (const std::system_error&) {
        // No thread to be had: a running thread takes the task, or, with none, the caller runs it.
        threads_.erase(self);
        if (threads_.empty()) {
          here = std::move(tasks_.back());
          tasks_.pop_back();
        }
      }
    }
    wake_.notify_one();
    ended.swap(finished_);
  }
  for (auto& thread : ended) thread.join();
  if (here) {
    try {
      here();
    } catch (...) {
      // The task's own failure, as on a thread of the pool.
    }
  }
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
  for (auto& thread : threads) {
    if (thread.joinable()) thread.join();
  }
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
