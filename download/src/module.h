// Module state of the download library: socket start-up, the job registry and
// its lock, the resume-log lock and the pseudo-random generator. Nothing here
// runs from a static initialiser: inside a DLL that would run under the
// loader lock, where starting the socket library is not allowed.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "base/handles.h"
#include "download/socket_library.h"

namespace down {

class CDownBase;

// The job-list lock guards the registry and every job's registration, removal
// and stop request. Held through JobListLockHold.
class JobListLockHold : public base::CritSecHold {
 public:
  JobListLockHold();
};

// Registry of live jobs in order of registration. A shared_ptr is a hold on
// the job: the entry point holds it for the job's life, NN_Stop while it waits.
// Precondition for the four: the caller holds JobListLockHold.
void RegisterJob(const std::shared_ptr<CDownBase>& job);
void UnregisterJob(const CDownBase* job);
// First registered job whose id equals id, or null.
std::shared_ptr<CDownBase> FindFirstJob(int32_t id);
// The registry itself, in order of registration (tests wait on it to know a
// job is registered).
const std::vector<std::shared_ptr<CDownBase>>& RegisteredJobs();

// Lock of the mirror download's resume log.
class ResumeLogLockHold : public base::CritSecHold {
 public:
  ResumeLogLockHold();
};

// Draw from the process-wide pseudo-random generator (seeded with the time at
// start-up); thread-safe. Returns a value in [0, bound) for bound > 0, else 0.
uint32_t DownRandom(uint32_t bound);

}  // namespace down
