/*
 * Keeps the library's process-wide state in one object made on first use: socket start-up status,
 * the job registry, the job-list and resume-log critical sections, and a time-seeded generator.
 * Sockets start only through DownLibInit or DownLibInitialised, never during static
 * initialisation. The registry functions take no lock of their own and rely on callers holding the
 * job-list lock.
 */
#include "module.h"

#include <winsock2.h>

#include <algorithm>
#include <ctime>
#include <mutex>
#include <random>
#include <vector>

#include "base/made_once.h"
#include "down_job.h"

namespace down {

namespace {

// Made on first use; never destroyed (jobs may outlive static destruction on
// threads the process did not join).
struct ModuleState {
  enum class Sockets { kNotTried, kRunning, kFailed, kCleanedUp };
  std::mutex socketLock;  // guards sockets and the WSAStartup/WSACleanup calls
  Sockets sockets = Sockets::kNotTried;
  std::vector<std::shared_ptr<CDownBase>> registry;
  CRITICAL_SECTION jobListLock;
  CRITICAL_SECTION resumeLogLock;
  std::mutex randomLock;
  std::mt19937 random;

  // Seeded with the time in whole seconds, so processes started in the same second draw the same
  // sequence.
  ModuleState() : random(static_cast<std::mt19937::result_type>(std::time(nullptr))) {
    InitializeCriticalSection(&resumeLogLock);
    InitializeCriticalSection(&jobListLock);
  }
};

base::MadeOnce<ModuleState> g_state;

ModuleState& State() { return g_state.Get(); }

// Precondition: the caller holds state.socketLock.
void StartSockets(ModuleState& state) {
  WSADATA data;
  state.sockets = WSAStartup(MAKEWORD(1, 1), &data) == 0 ? ModuleState::Sockets::kRunning
                                                          : ModuleState::Sockets::kFailed;
}

}  // namespace

void DownLibInit() {
  ModuleState& state = State();
  std::lock_guard<std::mutex> hold(state.socketLock);
  // Also retries after a failed start or after DownLibCleanup; a running library is left alone.
  if (state.sockets != ModuleState::Sockets::kRunning) StartSockets(state);
}

void DownLibCleanup() {
  ModuleState& state = State();
  std::lock_guard<std::mutex> hold(state.socketLock);
  // WSACleanup runs only to match a successful WSAStartup; a failed start has nothing to undo.
  if (state.sockets == ModuleState::Sockets::kRunning) WSACleanup();
  state.sockets = ModuleState::Sockets::kCleanedUp;
  // The registry's storage is left alone: a job still running on another
  // thread at exit would otherwise unregister from freed storage.
}

bool DownLibInitialised() {
  ModuleState& state = State();
  std::lock_guard<std::mutex> hold(state.socketLock);
  // Only a never-tried state starts sockets here: after a failure or cleanup this reports false
  // without retrying.
  if (state.sockets == ModuleState::Sockets::kNotTried) StartSockets(state);
  return state.sockets == ModuleState::Sockets::kRunning;
}

JobListLockHold::JobListLockHold() : CritSecHold(&State().jobListLock) {}

void RegisterJob(const std::shared_ptr<CDownBase>& job) { State().registry.push_back(job); }

void UnregisterJob(const CDownBase* job) {
  auto& registry = State().registry;
  auto it = std::find_if(registry.begin(), registry.end(),
                         [job](const std::shared_ptr<CDownBase>& entry) { return entry.get() == job; });
  // Only the first matching entry is erased.
  if (it != registry.end()) registry.erase(it);
}

std::shared_ptr<CDownBase> FindFirstJob(int32_t id) {
  for (const auto& job : RegisteredJobs()) {
    if (job->Id() == id) return job;
  }
  return nullptr;
}

const std::vector<std::shared_ptr<CDownBase>>& RegisteredJobs() { return State().registry; }

ResumeLogLockHold::ResumeLogLockHold() : CritSecHold(&State().resumeLogLock) {}

uint32_t DownRandom(uint32_t bound) {
  // Without this check, bound - 1 would wrap to UINT32_MAX and draw over the whole range.
  if (bound == 0) return 0;
  ModuleState& state = State();
  std::lock_guard<std::mutex> hold(state.randomLock);
  return std::uniform_int_distribution<uint32_t>(0, bound - 1)(state.random);
}

}  // namespace down
