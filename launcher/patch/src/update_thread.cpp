/*
 * Runs one update of the game client on a worker thread. UpdateThreadProc begins a new road, which
 * clears the cancel flags, then builds an UpdateRoad over the host and runs it. Run asks the patch
 * servers, ends running clients and collects the patch list. It then takes FewPatches (one
 * download of the whole list, one unpack) or ManyPatches (one download and unpack per loop); both
 * end in FinalCheck. The cancel flag and the stop mark file are checked between steps, and most
 * endings reach the host as a PostEndOfUpdate code.
 */
#include <windows.h>

#include <cwchar>
#include <string>
#include <thread>

#include "base/handles.h"
#include "base/text.h"
#include "client_processes.h"
#include "download/down_api.h"
#include "launcher/launcher_env.h"
#include "launcher/patch/game_update.h"
#include "launcher/patch/patch_answer.h"
#include "launcher/patch/patch_query.h"
#include "launcher/patch/road_test_settings.h"
#include "launcher/patch/stop_mark.h"
#include "launcher/patch/update_host.h"
#include "launcher/patch/update_threads.h"

namespace launcher {

namespace {

// Size of the progress text that ManyPatches formats for each loop.
constexpr size_t kDisplayTextMax = 128;
constexpr DWORD kStopRetryMs = 20;  // how often a cancelled download is stopped again

// One run of the road: what it holds and its steps.
class UpdateRoad {
 public:
  // id_ keys both the stop mark and the download subfolder: a Download folder "D" and id 3 give
  // "D\3". The folder and process name come from the first game record, converted from the ANSI
  // code page.
  explicit UpdateRoad(IUpdateHost& host) : host_(host), id_(host.DownloadId()) {
    const GameLoadRecord record = host.FirstGameRecord();
    folder_ = base::NarrowToWide(record.ProgramFolder(), CP_ACP);
    processName_ = base::NarrowToWide(record.ProcessName(), CP_ACP);
    // Empty when set-up found no real Download folder (a link in its
    // place): the road then downloads nothing and fails.
    if (g_szDownloadFolder[0] != L'\0') {
      downloadFolder_ = std::wstring(g_szDownloadFolder) + L"\\" + std::to_wstring(id_);
    }
  }

  DWORD Run();

 private:
  // A cancel stops the road wherever it would go on (0x465).
  bool StoppedByCancel() {
    if (!RoadCancelled()) return false;
    host_.PostEndOfUpdate(kUpdateStopped);
    return true;
  }
  // A cancel writes 1; Run writes 0 before any download, so a mark left by an earlier road does
  // not stop this one.
  bool StopMarkSet() { return ReadStopMark(id_) == 1; }
  // The list download; a cancel that came while the job was not yet
  // registered (NN_Stop found nothing) is given again until the job ends.
  int Download();
  // 1 means the whole list was unpacked; FewPatches and ManyPatches both test the client version
  // afterwards.
  int Unpack() { return update_.UnpackPatches(folder_, host_.ProgressWindow(), id_); }
  // m_nCurVersion comes from ReadClientVersion and m_nLastVersion from the server queries, so call
  // this only after both have run.
  void ShowVersions() {
    host_.ShowClientVersion(update_.m_nCurVersion);
    host_.ShowServerVersion(update_.m_nLastVersion);
  }
  DWORD FewPatches();
  DWORD ManyPatches(int total);
  DWORD FinalCheck();

  IUpdateHost& host_;
  const int id_;
  CGameUpdate update_;
  std::wstring folder_;
  std::wstring processName_;
  std::wstring downloadFolder_;
};

// NN_Stop finds nothing until the job has registered, so one stop attempt made too early would be
// lost; the helper thread keeps trying while DownloadPatch blocks.
int UpdateRoad::Download() {
  if (downloadFolder_.empty()) {
    DebugTrace(L"no Download folder: nothing is downloaded");
    return kDownDataFileError;
  }
  base::ScopedEvent done;
  std::thread stopper([this, &done] {
    bool stopped = false;
    // Wakes every kStopRetryMs until done is signalled; once NN_Stop returns 1 it is not called
    // again.
    while (WaitForSingleObject(done.get(), kStopRetryMs) == WAIT_TIMEOUT) {
      if (!stopped && RoadCancelled()) stopped = NN_Stop(id_) == 1;
    }
  });
  const int result = update_.DownloadPatch(ProgramFolder(), downloadFolder_, host_.ProgressWindow(), id_);
  // The event must be set before join, or the helper would loop forever and join would never
  // return; the join must also finish before done and this go out of scope.
  SetEvent(done.get());
  stopper.join();
  return result;
}

DWORD UpdateRoad::Run() {
  // A nonzero Test/Update value skips updating: the road starts the game even when an update is
  // waiting, but a failed or silent query still ends as failed.
  const int test = static_cast<int>(GetPrivateProfileIntW(L"Test", L"Update", 0, kTestIni));
  const int first = update_.QueryPatches(folder_, true);
  if (test != 0 || first != kPatchUpdate) {
    if (first == kPatchNoAnswer || first == kPatchFail) {
      DebugTrace(L"error=1");
      host_.PostEndOfUpdate(kUpdateFailed);
      return 1;
    }
    host_.HideUpdateControls();
    host_.RequestStartGame();
    host_.PostEndOfUpdate(kUpdateDone);
    return 1;
  }
  // kNoSnapshot ends the road with no end message at all; kDeclined posts done without starting
  // the game.
  switch (EndRunningClients(host_, processName_, CurrentRoadTestSettings().clientPassPauseMs)) {
    case ClientPass::kNoSnapshot:
      return 0;
    case ClientPass::kDeclined:
      host_.PostEndOfUpdate(kUpdateDone);
      return 0;
    case ClientPass::kClear:
      break;
  }
  host_.BeginUpdateDisplay(kPreparingText);
  // QueryAllPatches fills the URL list and last version; the client version is read after it so
  // both ends of the count are current.
  update_.QueryAllPatches(folder_);
  update_.ReadClientVersion(folder_);
  // Versions with a 4 in their last four digits are skipped: from 1001 to 1008 gives 6.
  const int total = PatchCount(update_.m_nCurVersion, update_.m_nLastVersion);
  // Tests hook this point to cancel between collection and the mark reset below.
  RoadHookAt(RoadPoint::kCollected);
  if (StoppedByCancel()) return 1;
  WriteStopMark(id_, 0);
  if (update_.m_arrPatchUrls.size() <= kFewPatchesMax) return FewPatches();
  return ManyPatches(total);
}

DWORD UpdateRoad::FewPatches() {
  // Compared after the unpack: an unchanged version means nothing was placed.
  const int before = update_.ReadClientVersion(folder_);
  ShowVersions();
  if (StoppedByCancel()) return 1;
  const int d = Download();
  if (StoppedByCancel()) return 1;
  // A stopped download is not traced but still ends as failed here, unlike ManyPatches, which
  // posts it as stopped.
  if (d != kDownComplete) {
    if (d != kDownStopped) DebugTrace(L"error=6");
    host_.PostEndOfUpdate(kUpdateFailed);
    return 1;
  }
  // The unpack job stops at the first patch it cannot place: the list was
  // not unpacked whole, and the next road starts again from that patch.
  const bool unpackedWhole = Unpack() == 1;
  host_.HideUpdateControls();
  if (StoppedByCancel()) return 1;
  if (StopMarkSet()) {
    host_.PostEndOfUpdate(kUpdateStopped);
    return 1;
  }
  if (!unpackedWhole || update_.ReadClientVersion(folder_) == before) {
    DebugTrace(L"error=5");
    host_.PostEndOfUpdate(kUpdateFailed);
    return 1;
  }
  return FinalCheck();
}

DWORD UpdateRoad::ManyPatches(int total) {
  for (;;) {
    // Each loop asks the servers again; any answer other than an update hands over to FinalCheck,
    // which asks once more.
    if (update_.QueryPatches(folder_, true) != kPatchUpdate) return FinalCheck();
    DebugTrace(L"=%ls", folder_.c_str());
    const int current = update_.ReadClientVersion(folder_);
    // Drives the progress numbers: with total 6 and 6 still remaining, the first loop shows 1 and
    // 6.
    const int remaining = PatchCount(current, update_.m_nLastVersion);
    wchar_t text[kDisplayTextMax] = {};
    std::swprintf(text, kDisplayTextMax, kDownloadingFormat, total - remaining + 1, total);
    host_.SetDownloadText(text);
    ShowVersions();
    if (StoppedByCancel()) return 1;
    if (StopMarkSet()) {
      host_.PostEndOfUpdate(kUpdateStopped);
      return 1;
    }
    const int d = Download();
    if (StoppedByCancel()) return 1;
    if (d == kDownStopped) {
      host_.PostEndOfUpdate(kUpdateStopped);
      return 1;
    }
    if (d != kDownComplete) {
      DebugTrace(L"error=3.5");
      host_.PostEndOfUpdate(kUpdateFailed);
      return 1;
    }
    // One retry after the test pause; its result is not kept, because the version test below
    // decides.
    if (Unpack() == 0) {
      Sleep(static_cast<DWORD>(CurrentRoadTestSettings().unpackRetryPauseMs));
      Unpack();
    }
    if (StoppedByCancel()) return 1;
    if (StopMarkSet()) {
      DebugTrace(L"error=4");
      host_.PostEndOfUpdate(kUpdateStopped);
      return 1;
    }
    // An unchanged version ends the road, so a patch that never applies cannot make the loop
    // download it again and again.
    if (update_.ReadClientVersion(folder_) == current) {
      DebugTrace(L"error=3");
      host_.PostEndOfUpdate(kUpdateFailed);
      return 1;
    }
    host_.SetDownloadText(kNextContentText);
  }
}

// Both ready and not-ready endings start a fresh version check; a cancel returns before it and
// starts none.
DWORD UpdateRoad::FinalCheck() {
  if (StoppedByCancel()) return 1;
  const int r = update_.QueryPatches(folder_, true);
  if (StoppedByCancel()) return 1;
  if (r == kPatchReady) {
    host_.HideUpdateControls();
    host_.PostEndOfUpdate(kUpdateDone);
    host_.RequestStartGame();
  } else {
    // A patch waiting again counts as a failed road: the display ends.
    DebugTrace(L"error=2");
    host_.PostEndOfUpdate(kUpdateFailed);
  }
  host_.StartVersionCheck();
  return 1;
}

}  // namespace

// BeginRoad runs before the road is built, so the road's checks see the cleared flags; it also
// waits while a cancel holds the road lock. Its road number is not used here.
DWORD WINAPI UpdateThreadProc(LPVOID param) {
  auto* host = static_cast<IUpdateHost*>(param);
  if (!host) return 0;
  BeginRoad();
  UpdateRoad road(*host);
  return road.Run();
}

// Returns IDOK or IDCANCEL from the box, or 0 when MessageBoxW fails.
int AskWithMessageBox(const wchar_t* text, const wchar_t* caption) {
  return MessageBoxW(nullptr, text, caption, MB_OKCANCEL);
}

}  // namespace launcher
