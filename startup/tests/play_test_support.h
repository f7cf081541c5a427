// Helpers of play's engine tests: a headless control dialog (IPlayUi on a
// message-only window that records what the workers asked for), a per-case
// registry root, desktop and client name, the fixture set on nginx and the
// statistics host's request log.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "message_window.h"
#include "startup/play_ui.h"
#include "temp_folder.h"
#include "test_support.h"

namespace playtest {

// One scripted answer of a message box.
struct BoxAnswer {
  int result = IDCANCEL;
  int languageSelection = -1;       // a confirmed language box stores this choice
  std::function<void()> before;     // runs before the box returns (may be empty)
};

// The control dialog without windows: records every message and operation in
// order ("5C0", "52C" once per run of progress messages, "52C:9999",
// "52E:<GameIsDowning text>", "box<type>:<text>", "wait", "complete", "stop",
// "download", "client", "exit:<code>") and forwards the outcome messages to
// the flow's decisions as the dialog does.
class TestUi : public IPlayUi {
 public:
  TestUi();
  TestUi(const TestUi&) = delete;
  TestUi& operator=(const TestUi&) = delete;

  void Answer(BoxAnswer answer);  // queued; an unscripted box is cancelled
  std::vector<std::string> Events();
  std::vector<UINT> ExitCodes();

  HWND Window() override { return window_.get(); }
  int ShowBox(const std::wstring& text, int type) override;
  void StartWaitAnimation() override { Record("wait"); }
  void ShowCheckComplete() override { Record("complete"); }
  void StopWaitAnimation() override { Record("stop"); }
  void BeginDownloadPhase() override { Record("download"); }
  void BeginClientStartPhase() override { Record("client"); }
  int GetAverageSpeed() override { return 0; }
  void ExitNow(UINT code) override;

 private:
  bool Handle(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  void Record(const std::string& event);

  std::mutex lock_;
  std::vector<std::string> events_;
  std::vector<UINT> exitCodes_;
  std::vector<BoxAnswer> answers_;
  testpeers::PumpedMessageWindow window_;  // last: its thread may call in until it is gone
};

// Per-case surroundings: a registry root under HKCU, a desktop folder, a game
// client name, the fast download settings, fresh process-wide state, and the
// fixture set published on nginx under the case's tag.
class PlayCase {
 public:
  PlayCase();
  ~PlayCase();
  PlayCase(const PlayCase&) = delete;
  PlayCase& operator=(const PlayCase&) = delete;

  const std::string& tag() const { return tag_; }
  std::wstring install() const { return temp_ / L"install"; }
  std::wstring desktop() const { return temp_ / L"desktop"; }
  std::wstring temp(const std::wstring& rest) const { return temp_ / rest; }
  std::wstring clientName() const;

  // The case's key path for a registry key (HKCU).
  std::wstring KeyPath(const std::wstring& key) const;
  void SetRegistryText(const std::wstring& key, const wchar_t* value, const std::wstring& text);
  void SetRegistryDword(const std::wstring& key, const wchar_t* value, DWORD data);
  bool HasKey(const std::wstring& key) const;
  std::wstring RegistryText(const std::wstring& key, const wchar_t* value) const;  // "" when missing
  bool RegistryDword(const std::wstring& key, const wchar_t* value, DWORD* data) const;

  // The install template copied to install(), Morrow.exe beside it, Path set
  // in the registry, the language "en", and ini\AutoCheck2.ini naming the
  // check list <list> on nginx and statUrl (default: the fault peer, tagged),
  // and the packages under downloadBase (default: NginxBase()).
  void PrepareInstall(const std::string& list, const std::string& statUrl = "", const std::string& downloadBase = "");
  std::string NginxBase() const;      // http://127.0.0.1:<port>/<tag>
  // The case's packages from the fault peer, in 1 KiB pieces pauseMs apart.
  std::string TrickleBase(int pauseMs) const;
  std::wstring NginxFolder() const;   // that folder on disk
  std::string FaultStatUrl() const;   // http://127.0.0.1:<fault>/t-<tag>/status/200

  // Requests the statistics host received (path and query, after the tag and
  // status prefix), waiting up to timeoutMs (times the suite's time factor) for at least count of them.
  std::vector<std::string> StatRequests(size_t count, DWORD timeoutMs = 10000) const;
  // Requests through TrickleBase (each path after "/trickle/"), logged by the
  // peer as they arrive, before their answers.
  std::vector<std::string> TrickleRequests(size_t count, DWORD timeoutMs = 10000) const;

 private:
  // Tagged requests the fault peer logged whose path starts with path after
  // the tag (the rest of each path and query), once there are count of them
  // or after timeoutMs.
  std::vector<std::string> FaultRequests(const std::string& path, size_t count, DWORD timeoutMs) const;

  starttest::TempFolder temp_;
  std::string tag_;
};

// Query of a request path as (key, decoded value) pairs in order.
std::vector<std::pair<std::string, std::string>> QueryPairs(const std::string& request);
// The recording double's record lines beside path stem (<stem>.record).
std::vector<std::string> RecordLines(const std::wstring& stem);
// The same once at least count lines are there (a started double runs on its
// own), or after timeoutMs (times the suite's time factor).
std::vector<std::string> WaitRecordLines(const std::wstring& stem, size_t count, DWORD timeoutMs = 10000);
// Copies the recording double to path (with a mode file when mode is given).
void PlaceDouble(const std::wstring& exePath, const std::string& mode = "");
// Copies a folder tree.
using testfs::CopyTree;
std::wstring PlaySetPath(const std::wstring& rest);

}  // namespace playtest
