// ThreadPool: the threads that serve the HTTP API's connections, one task per connection.
//
// The pool grows with the work instead of making tasks wait for a fixed number of threads: a
// trigger holds its thread for as long as the site takes to answer (minutes when the site is
// slow or down), and other requests must still be served at once meanwhile. Whenever a task is
// queued and no idle thread is there to take it, a new thread starts, up to a ceiling; beyond the
// ceiling tasks wait in order. Threads above the floor end after a spell without work. When the
// system will not start another thread, the task waits for a running one; with none running, it
// runs on the caller's thread, so that no task (and no connection) is ever left behind.
//
// Thread safety: Enqueue, ThreadCount and Shutdown may be called from any thread, also from
// inside a task (except Shutdown, which waits for the tasks). After Shutdown, Enqueue drops its
// task.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace zarvel::api {

struct ThreadPoolOptions {
  // Threads kept even when idle; they start as tasks arrive.
  size_t minThreads = 8;
  // The most threads at once; further tasks wait for a thread to become free.
  size_t maxThreads = 512;
  // How long a thread above the floor waits for work before it ends.
  std::chrono::milliseconds idleTimeout = std::chrono::seconds(30);
};

// Starts one thread of the pool running `body`. May throw std::system_error, as std::thread does
// when the system has no thread to give.
using ThreadStarter = std::function<std::thread(std::function<void()> body)>;

class ThreadPool {
 public:
  // `startThread` unset: std::thread (tests give one that fails).
  explicit ThreadPool(ThreadPoolOptions options = {}, ThreadStarter startThread = {});
  // Shuts down.
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Runs the task on a thread of the pool. A task that throws ends only itself.
  void Enqueue(std::function<void()> task);

  // Runs the tasks already queued, then waits for every thread to end.
  void Shutdown();

  // Threads alive now, busy or idle.
  size_t ThreadCount() const;

 private:
  void work(std::list<std::thread>::iterator self);

  const ThreadPoolOptions options_;
  const ThreadStarter startThread_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::list<std::thread> threads_;
  // Threads that ended on their own and still need a join.
  std::vector<std::thread> finished_;
  size_t waiting_ = 0;
  bool shutdown_ = false;
};

}  // namespace zarvel::api
