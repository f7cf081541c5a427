/*
 * Runs the check and update bodies on their own threads and chains them from window messages. Each
 * start passes a heap WorkerStart to CreateThread; the new thread copies it and frees it. Every
 * thread handle is kept in Workers() under WorkersLock() so JoinPlayWorkers can wait for them. A
 * finished check starts the update thread, and a failed check or update asks the user whether to
 * retry or exit.
 */
#include "startup/play_flow.h"

#include <mutex>
#include <vector>

#include "download/failure.h"
#include "startup/play_engine.h"
#include "startup/play_reports.h"
#include "startup/play_state.h"
#include "base/handles.h"

namespace {

struct WorkerStart {
  IPlayUi* ui;
  int (*body)(IPlayUi&);
};

DWORD WINAPI WorkerMain(void* parameter) {
  // The thread copies the start data and then frees it; from a successful CreateThread on, only
  // the thread owns it.
  const WorkerStart start = *static_cast<WorkerStart*>(parameter);
  delete static_cast<WorkerStart*>(parameter);
  return static_cast<DWORD>(start.body(*start.ui));
}

// Every worker started, kept so that tests can wait for them. Guarded by WorkersLock().
std::vector<base::OwnedHandle>& Workers() {
  // The vector and mutex are created once and never destroyed, so they stay usable while the
  // process exits.
  static std::vector<base::OwnedHandle>* workers = new std::vector<base::OwnedHandle>();
  return *workers;
}
std::mutex& WorkersLock() {
  static std::mutex* lock = new std::mutex();
  return *lock;
}

bool StartWorker(IPlayUi& ui, int (*body)(IPlayUi&)) {
  auto* start = new WorkerStart{&ui, body};
  HANDLE thread = CreateThread(nullptr, 0, &WorkerMain, start, 0, nullptr);
  if (!thread) {
    // The thread was never created, so the start data is still this function's to free.
    delete start;
    return false;
  }
  std::lock_guard<std::mutex> hold(WorkersLock());
  Workers().emplace_back(thread);
  return true;
}

}  // namespace

bool StartCheckThread(IPlayUi& ui) {
  // The failure hook is installed before each check thread starts, so download failures during the
  // check are already reported.
  down::SetDownFailureHook(&ReportDownFailure);
  return StartWorker(ui, &CheckThreadProc);
}

bool StartUpdateThread(IPlayUi& ui) { return StartWorker(ui, &UpdateAndStartThreadProc); }

LRESULT OnCheckDone(IPlayUi& ui) {
  StartUpdateThread(ui);
  return 1;
}

LRESULT OnCheckFailed(IPlayUi& ui) {
  // Any answer other than IDOK ends the process at once. Otherwise a new check thread is started
  // and the wait animation is stopped.
  if (ui.ShowBox(ReadLanguageText(kTextDownloadDatMsg), kRetryBox) != IDOK) {
    ui.ExitNow(0);
    return 1;
  }
  StartCheckThread(ui);
  ui.StopWaitAnimation();
  return 1;
}

LRESULT OnUpdateFailed(IPlayUi& ui) {
  if (ui.ShowBox(ReadLanguageText(kTextDownloadFail), kRetryBox) != IDOK) {
    ui.ExitNow(0);
    return 1;
  }
  StartUpdateThread(ui);
  return 1;
}

void JoinPlayWorkers() {
  // Workers().size() is read again on every round, so threads started while an earlier one is
  // being waited on are joined too. The lock is released before waiting, so a message handler can
  // still start a worker meanwhile.
  for (size_t next = 0;; ++next) {
    HANDLE thread = nullptr;
    {
      std::lock_guard<std::mutex> hold(WorkersLock());
      if (next >= Workers().size()) return;
      thread = Workers()[next].get();
    }
    WaitForSingleObject(thread, INFINITE);
  }
}
