#include "entry_core.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "base/handles.h"
#include "down_job.h"
#include "download/file_helpers.h"
#include "download/trace.h"
#include "module.h"

namespace down {

namespace {

constexpr size_t kFolderBufferMax = 260;  // the entry point's folder buffer
// The setup appends a separator, so the folder text itself must leave room
// for it and the terminator.
constexpr size_t kFolderTextMax = kFolderBufferMax - 2;
constexpr DWORD kStopSettleMs = 100;  // NN_Stop's pause after the job's event

// Copies folder into buffer; false when it does not fit.
bool CopyFolder(const char* folder, char (&buffer)[kFolderBufferMax]) {
  buffer[0] = '\0';
  if (!folder) return true;
  const size_t len = strnlen(folder, kFolderTextMax + 1);
  if (len > kFolderTextMax) return false;
  std::memcpy(buffer, folder, len + 1);
  return true;
}

// Ends a job's registration: the exit code is -199 when its stop flag is set
// (read under the job-list lock, so a stop that NN_Stop already applied counts).
int UnregisterWithExit(const std::shared_ptr<CDownBase>& job, int result, bool stoppedGivesCode) {
  job->SignalEnded();  // whatever path ended the job, NN_Stop's wait ends here
  JobListLockHold hold;
  const int exit = stoppedGivesCode && job->StopRequested() ? kDownStopped : result;
  UnregisterJob(job.get());
  return exit;
}

// The life of one job inside its entry point: copy the list, create and
// register the job, run its setup and worker on this thread, unregister.
// makeJob creates the job; nothing is thrown out of here.
template <typename MakeJob>
int RunRegisteredJob(const char* urls, const char* folderBuffer, HWND progressWindow, int id, UINT periodMs,
                     bool stoppedGivesCode, MakeJob makeJob) {
  std::string urlCopy;
  decltype(makeJob()) job;
  try {
    if (urls) urlCopy.assign(urls);
    job = makeJob();
  } catch (const std::bad_alloc&) {
    return kDownFailed;
  }
  {
    JobListLockHold hold;
    RegisterJob(job);
  }
  int result = kDownFailed;
  try {
    result = job->Setup(urls ? urlCopy.c_str() : nullptr, folderBuffer, progressWindow, id, periodMs);
  } catch (...) {  // nothing crosses the exported function
    result = kDownFailed;
  }
  return UnregisterWithExit(job, result, stoppedGivesCode);
}

}  // namespace

int RunListDownload(const char* urls, const char* folder, HWND progressWindow, int id, UINT periodMs,
                    const DownPolicy& policy, void* progressContext, const char* topFolder) {
  if (!DownLibInitialised()) {
    DownloadLog("init fail");
    return kDownFailed;
  }
  DownloadLog("NN_nn in --> id: %d", id);
  char folderBuffer[kFolderBufferMax];
  if (!CopyFolder(folder, folderBuffer)) {
    DownloadLog("input szPath error\n");
    DownloadLog("NN_nn out <-- id: %d, exit: %d", id, kDownFailed);
    return kDownFailed;
  }
  const int exit = RunRegisteredJob(urls, folder ? folderBuffer : nullptr, progressWindow, id, periodMs, true,
                                    [&] {
                                      auto job = std::make_shared<CDownNN>(id, policy, progressContext);
                                      if (topFolder) job->topFolder = topFolder;
                                      return job;
                                    });
  DownloadLog("NN_nn out <-- id: %d, exit: %d", id, exit);
  return exit;
}

int RunMirrorDownload(const char* urls, const char* folder, HWND progressWindow, int id, UINT periodMs,
                      const DownPolicy& policy) {
  char folderBuffer[kFolderBufferMax];
  if (!CopyFolder(folder, folderBuffer)) return kDownFailed;
  return RunRegisteredJob(urls, folder ? folderBuffer : nullptr, progressWindow, id, periodMs, false,
                          [&] { return std::make_shared<CDownN1>(id, policy); });
}

int StopJob(int id) {
  if (!DownLibInitialised()) {
    DownloadLog("init fail");
    return 0;
  }
  return StopRegisteredJob(id, 0);
}

int StopRegisteredJob(int id, int unknownIdResult) {
  DownloadLog("NN_Stop in --> id: %d", id);
  std::shared_ptr<CDownBase> job;  // the hold: keeps the job and its event alive while we wait
  {
    JobListLockHold hold;
    job = FindFirstJob(id);
    if (job) job->RequestStop();
  }
  if (!job) {
    DownloadLog("NN_stop out <-- id: null");
    return unknownIdResult;
  }
  WaitForSingleObject(job->event.get(), INFINITE);
  Sleep(kStopSettleMs);
  const int32_t jobId = job->Id();
  job.reset();
  DownloadLog("NN_stop out <-- id: %d", jobId);
  return 1;
}

}  // namespace down
