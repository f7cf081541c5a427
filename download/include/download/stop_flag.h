// A job's stop flag: 0 while running, non-zero once a stop was asked for. It
// only ever goes from 0 to non-zero; every thread of the job polls it.
#pragma once

#include <atomic>

namespace down {

using StopFlag = std::atomic<long>;

inline bool IsStopped(const StopFlag* flag) {
  return flag && flag->load(std::memory_order_acquire) != 0;
}

}  // namespace down
