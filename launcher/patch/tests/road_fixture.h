// The road's surroundings in-process: a recording host standing in for the
// main window, a launcher folder with patches on nginx, a stand-in unpack
// job and a peer-download pipe server.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/handles.h"
#include "download/test_settings.h"
#include "launcher/patch/road_test_settings.h"
#include "launcher/patch/update_host.h"
#include "message_window.h"
#include "patch_fixture.h"

namespace patchtest {

// Records every host call as one line ("begin <text>", "text <text>",
// "hide", "hide server", "client <v>", "server <v>", "start", "post 0x465",
// "version check", "ask", "privilege"), in call order.
class RecordingHost : public launcher::IUpdateHost {
 public:
  explicit RecordingHost(std::string processName = "Tarvek.exe");
  ~RecordingHost();

  void BeginUpdateDisplay(const std::wstring& text) override { Record("begin " + Utf8(text)); }
  void SetDownloadText(const std::wstring& text) override { Record("text " + Utf8(text)); }
  void HideUpdateControls() override { Record("hide"); }
  void HideServerVersion() override { Record("hide server"); }
  void ShowClientVersion(int version) override { Record("client " + std::to_string(version)); }
  void ShowServerVersion(int version) override { Record("server " + std::to_string(version)); }
  void RequestStartGame() override { Record("start"); }
  void PostEndOfUpdate(UINT message) override;
  void StartVersionCheck() override;
  HWND ProgressWindow() override { return window_.get(); }
  launcher::GameLoadRecord FirstGameRecord() override { return record_; }
  int DownloadId() override { return 0; }
  int AskUser(const wchar_t* text, const wchar_t* caption) override;
  void EnableDebugPrivilege() override { Record("privilege"); }

  // Answers of the next boxes (IDOK when none is left).
  void AnswerBoxes(std::vector<int> answers);
  // Runs action while each box is shown, before it is answered.
  void WhileAsking(std::function<void()> action) { whileAsking_ = std::move(action); }
  std::vector<std::string> Events();
  // Lines that begin with prefix.
  std::vector<std::string> EventsStarting(const std::string& prefix);
  bool Has(const std::string& line) { return Count(line) > 0; }
  int Count(const std::string& line);
  // Waits (up to timeoutMs) until a line equal to line was recorded.
  bool WaitFor(const std::string& line, DWORD timeoutMs = 30000);
  // Ends the version-check threads it started.
  void JoinVersionChecks();

 private:
  void Record(const std::string& line);

  std::mutex lock_;
  std::vector<std::string> events_;
  std::deque<int> answers_;
  std::function<void()> whileAsking_;  // set before the road runs
  std::vector<std::thread> checks_;
  launcher::GameLoadRecord record_;
  testpeers::PumpedMessageWindow window_;
};

// A launcher folder for the road: servers, version.dat, the download folder,
// the patches under a tag on nginx, and the trace lines.
class RoadFolder : public LauncherFolder {
 public:
  // parent: where the launcher folder is made (empty: the temp folder).
  explicit RoadFolder(const std::wstring& parent = std::wstring());
  ~RoadFolder();
  // Puts <version>.exe (bytes long) for each version into nginx's root under the tag.
  void ServePatches(const std::vector<int>& versions, size_t bytes = 20000) const;
  // Puts the real patch archives <version>.exe of a (unix) build folder there.
  void ServeBuiltPatches(const char* builtFolder, const std::vector<int>& versions) const;
  // Cuts the served <version>.exe to its first half.
  void CutServedPatch(int version) const;
  // Flips one byte in the middle of the served <version>.exe (its length stays).
  void FlipServedPatchByte(int version) const;
  // A patch server: below last UPDATE to the patches on nginx, at last READY.
  int StartServer(int last, const std::string& entries = "") const;
  // A patch server whose patches come through the fault peer's gate: each
  // download of one waits after the head until OpenGate() (or the folder ends).
  int StartGatedServer(int last);
  // Requests the fault peer got for the gated patches.
  int GatedRequests() const;
  void OpenGate() const;
  const std::string& tag() const { return tag_; }
  std::vector<std::string> Traces();
  bool Downloaded(int version) const;

 private:
  std::wstring ServedPatch(int version) const;  // <version>.exe in nginx's root under the tag

  std::string tag_;
  bool gated_ = false;
};

// A recording double started under a game client's name from folder; it
// stays until ended (at the latest with this object).
class RunningClient {
 public:
  RunningClient(const std::wstring& folder, const std::wstring& name);
  ~RunningClient();
  bool Running() const;
  bool WaitEnded() const;  // within 10 s, times the suite's time factor

 private:
  base::OwnedHandle process_;
};
// A client name no other test uses.
std::wstring UniqueClientName(int n);

// The stand-in unpack job: "unpacks" each downloaded patch by deleting it
// and writing its version (or fixedVersion when not 0) to version.dat, unless
// told to leave the version alone; it stops at the first patch missing from
// the download folder.
struct UnpackRecord {
  std::vector<std::wstring> urls;
};
void UseStandInUnpacker(bool writesVersion = true, int fixedVersion = 0);
std::vector<UnpackRecord> Unpacks();

// A peer-download program's pipe server: one instance at a time; records
// each request and answers replyBytes bytes as one message.
class PipePeer {
 public:
  explicit PipePeer(DWORD replyBytes);
  ~PipePeer();
  struct Request {
    std::string bytes;
    bool oneMessage;     // read whole in one read
    bool replyReadWhole; // the client took every byte of the reply
  };
  std::vector<Request> Requests();
  bool WaitForRequests(size_t count, DWORD timeoutMs = 20000);

 private:
  void Serve();
  DWORD replyBytes_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> ended_{false};  // Serve has returned
  std::mutex lock_;
  std::vector<Request> requests_;
  std::thread thread_;
};

// The road on test settings: fast list download and queries, no fixed
// pauses, the stand-in unpack job; skipped without the peers.
class RoadSettingsTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

 private:
  down::TestSettings savedDown_;
  launcher::RoadTestSettings savedRoad_;
};

// Polls until done() or the deadline.
template <typename Done>
bool WaitUntil(Done done, DWORD timeoutMs) {
  const DWORD begin = GetTickCount();
  while (!done()) {
    if (GetTickCount() - begin > timeoutMs) return false;
    Sleep(5);
  }
  return true;
}

}  // namespace patchtest
