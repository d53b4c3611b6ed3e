/*
 * Keeps threads under one lock and ends them together.
 */
#include "common/WorkerThreads.h"

#include <system_error>

bool WorkerThreads::Start(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  if (stop_) return false;
  try {
    threads_.emplace_back(std::move(work));
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void WorkerThreads::JoinAll() {
  // Set before the lock is taken: a concurrent Start either adds its thread before the swap or
  // sees the flag and refuses.
  stop_ = true;
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    threads.swap(threads_);
  }
  for (std::thread& thread : threads)
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
    else if (thread.joinable()) thread.detach();
}

size_t WorkerThreads::Count() {
  std::lock_guard lock(mutex_);
  return threads_.size();
}
