#pragma once
// The desktop program's worker threads: started joinable through one owner (the control
// panel), asked to stop and joined before the window tree they post to goes away.
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class WorkerThreads {
 public:
  WorkerThreads() = default;
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;
  ~WorkerThreads() { JoinAll(); }

  // Starts the function on a new joinable thread; false when stopping has begun or the
  // thread cannot be created.
  bool Start(std::function<void()> work);
  // Set by JoinAll; long-running workers poll it and end.
  bool StopRequested() const { return stop_.load(); }
  // Asks every worker to stop and joins them all (never from a worker itself).
  void JoinAll();
  // Threads started and not yet joined.
  size_t Count();

 private:
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::thread> threads_;
};
