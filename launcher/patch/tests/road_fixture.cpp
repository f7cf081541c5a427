/*
 * Test doubles for the update road. RecordingHost stands in for the launcher's update host: it
 * logs each call as a text event and answers message boxes from a queue. RoadFolder adds to
 * LauncherFolder a per-instance tag that names a served folder under the nginx peer's root and a
 * matching path for the patch server; it also prepares the download folder and gathers launcher
 * traces. StandInUnpack replaces the patch unpacker, recording each call and writing version.dat.
 * RunningClient runs a copy of a recording executable, and PipePeer serves the P2P pipe on its own
 * thread. The trace and unpack lists are process-wide; RoadFolder clears the traces and
 * UseStandInUnpacker clears the unpack records.
 */
#include "road_fixture.h"

#include <cstdio>
#include <cstdlib>

#include "base/handles.h"
#include "base/text.h"
#include "http_test_support.h"
#include "launcher/launcher_env.h"
#include "launcher/patch/game_update.h"
#include "launcher/patch/p2p_pipe.h"
#include "launcher/patch/update_threads.h"
#include "peers.h"
#include "time_factor.h"

namespace patchtest {

namespace {

std::mutex g_traceLock;
std::vector<std::string> g_traces;  // guarded by g_traceLock

void CollectTrace(const char* line) {
  std::lock_guard<std::mutex> hold(g_traceLock);
  g_traces.push_back(line);
}

std::mutex g_unpackLock;
std::vector<UnpackRecord> g_unpacks;  // guarded by g_unpackLock
// StandInUnpack reads these at each archive; UseStandInUnpacker sets them.
std::atomic<bool> g_unpackWritesVersion{true};
std::atomic<int> g_unpackFixedVersion{0};

int StandInUnpack(const std::vector<std::wstring>& urls, const std::wstring& programFolder, HWND, int id) {
  {
    std::lock_guard<std::mutex> hold(g_unpackLock);
    g_unpacks.push_back(UnpackRecord{urls});
  }
  size_t unpacked = 0;
  for (const std::wstring& url : urls) {
    // If the URL has no '/', rfind returns npos and npos + 1 wraps to 0, so the whole URL is taken
    // as the name.
    const std::wstring name = url.substr(url.rfind(L'/') + 1);
    const std::wstring archive = std::wstring(g_szDownloadFolder) + L"\\" + std::to_wstring(id) + L"\\" + name;
    if (!DeleteFileW(archive.c_str())) break;
    ++unpacked;
    if (g_unpackWritesVersion.load()) {
      const int fixed = g_unpackFixedVersion.load();
      testfs::WriteWholeFile(programFolder + L"\\version.dat",
                             fixed != 0 ? std::to_string(fixed) : base::WideToNarrow(name.substr(0, 4), CP_ACP));
    }
  }
  return !urls.empty() && unpacked == urls.size() ? 1 : 0;
}

}  // namespace

// The relative config path relies on the current folder that LauncherFolder sets. The window
// procedure handles no message itself. record_ is copied from the record that Load builds from
// this config.
RecordingHost::RecordingHost(std::string processName)
    : window_([](UINT, WPARAM, LPARAM, LRESULT*) { return false; }) {
  WritePrivateProfileStringW(L"check", L"ProcessName", base::NarrowToWide(processName, CP_ACP).c_str(),
                             L".\\Morrowgate\\config.ini");
  launcher::CGameLoadInfo info;
  info.Load();
  record_ = *info.First();
}

// Joins the version-check threads so that none of them can outlive the host they call back into.
RecordingHost::~RecordingHost() { JoinVersionChecks(); }

// For example, message 0x401 is recorded as "post 0x401"; 16 bytes hold the longest case, eight
// hex digits plus the terminator.
void RecordingHost::PostEndOfUpdate(UINT message) {
  char text[16];
  std::snprintf(text, sizeof text, "post 0x%x", message);
  Record(text);
}

void RecordingHost::StartVersionCheck() {
  Record("version check");
  std::lock_guard<std::mutex> hold(lock_);
  // Threads are kept under lock_ so that JoinVersionChecks can collect them; each runs
  // VersionCheckThreadProc with this host.
  checks_.emplace_back([this] { launcher::VersionCheckThreadProc(static_cast<launcher::IUpdateHost*>(this)); });
}

// The list is taken out under the lock and joined outside it, because the check threads call
// Record and AskUser, which take lock_; joining while holding it would deadlock.
void RecordingHost::JoinVersionChecks() {
  std::vector<std::thread> checks;
  {
    std::lock_guard<std::mutex> hold(lock_);
    checks.swap(checks_);
  }
  for (std::thread& t : checks) t.join();
}

// Records "ask <caption>: <text>" and runs the whileAsking_ hook without holding lock_. It then
// gives the next queued answer, or IDOK once the queue is empty.
int RecordingHost::AskUser(const wchar_t* text, const wchar_t* caption) {
  Record("ask " + Utf8(caption) + ": " + Utf8(text));
  if (whileAsking_) whileAsking_();
  std::lock_guard<std::mutex> hold(lock_);
  if (answers_.empty()) return IDOK;
  const int answer = answers_.front();
  answers_.pop_front();
  return answer;
}

void RecordingHost::AnswerBoxes(std::vector<int> answers) {
  std::lock_guard<std::mutex> hold(lock_);
  answers_.assign(answers.begin(), answers.end());
}

void RecordingHost::Record(const std::string& line) {
  std::lock_guard<std::mutex> hold(lock_);
  events_.push_back(line);
}

std::vector<std::string> RecordingHost::Events() {
  std::lock_guard<std::mutex> hold(lock_);
  return events_;
}

std::vector<std::string> RecordingHost::EventsStarting(const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& e : Events()) {
    // Compares only the first prefix-length characters of each event in a snapshot of the events.
    if (e.compare(0, prefix.size(), prefix) == 0) out.push_back(e);
  }
  return out;
}

int RecordingHost::Count(const std::string& line) {
  int n = 0;
  for (const std::string& e : Events()) n += e == line ? 1 : 0;
  return n;
}

bool RecordingHost::WaitFor(const std::string& line, DWORD timeoutMs) {
  return WaitUntil([&] { return Has(line); }, timeoutMs);
}

// The tag "road<pid>_<n>" is unique across processes and across instances in one process;
// InterlockedIncrement keeps n distinct even when folders are made on several threads. Traces are
// cleared before the collector is installed, so Traces shows only this road.
RoadFolder::RoadFolder(const std::wstring& parent) : LauncherFolder(parent) {
  static LONG counter = 0;
  tag_ = "road" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(InterlockedIncrement(&counter));
  launcher::FillDownloadFolder();
  {
    std::lock_guard<std::mutex> hold(g_traceLock);
    g_traces.clear();
  }
  launcher::g_launcherTrace.Set(&CollectTrace);
}

RoadFolder::~RoadFolder() {
  // A download still held at the gate goes on and its peer thread ends.
  if (gated_) OpenGate();
  launcher::g_launcherTrace.Set(nullptr);
  // Removes the folder this road served its patches from.
  testfs::RemoveTree(base::NarrowToWide(testpeers::NginxRoot() + tag_, CP_ACP));
}

// Each file <v>.exe holds `bytes` copies of the version's low eight bits; for example, 1002 gives
// bytes of 0xEA.
void RoadFolder::ServePatches(const std::vector<int>& versions, size_t bytes) const {
  const std::wstring folder = base::NarrowToWide(testpeers::NginxRoot() + tag_, CP_ACP);
  CreateDirectoryW(folder.c_str(), nullptr);
  for (int v : versions) {
    testfs::WriteWholeFile(folder + L"\\" + std::to_wstring(v) + L".exe", std::string(bytes, static_cast<char>(v)));
  }
}

void RoadFolder::ServeBuiltPatches(const char* builtFolder, const std::vector<int>& versions) const {
  // The built folder is given as a Unix path and turned into a Wine path; existing served files
  // are overwritten.
  const std::wstring from = base::NarrowToWide(testpeers::UnixToWinePath(builtFolder), CP_ACP);
  const std::wstring served = base::NarrowToWide(testpeers::NginxRoot() + tag_, CP_ACP);
  CreateDirectoryW(served.c_str(), nullptr);
  for (int v : versions) {
    const std::wstring name = L"\\" + std::to_wstring(v) + L".exe";
    EXPECT_TRUE(CopyFileW((from + name).c_str(), (served + name).c_str(), FALSE)) << v;
  }
}

std::wstring RoadFolder::ServedPatch(int version) const {
  return base::NarrowToWide(testpeers::NginxRoot() + tag_, CP_ACP) + L"\\" + std::to_wstring(version) + L".exe";
}

void RoadFolder::CutServedPatch(int version) const {
  const std::wstring path = ServedPatch(version);
  const std::string whole = testfs::ReadWholeFile(path);
  // Keeps only the first half of the file, rounded down.
  EXPECT_TRUE(testfs::WriteWholeFile(path, whole.substr(0, whole.size() / 2))) << version;
}

void RoadFolder::FlipServedPatchByte(int version) const {
  const std::wstring path = ServedPatch(version);
  std::string bytes = testfs::ReadWholeFile(path);
  ASSERT_FALSE(bytes.empty()) << version;
  // Inverts the middle byte; for a 10-byte file that is index 5.
  bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0xFF);
  EXPECT_TRUE(testfs::WriteWholeFile(path, bytes)) << version;
}

int RoadFolder::StartServer(int last, const std::string& entries) const {
  // The host is the nginx peer with its port, and the path is the tag, so UPDATE answers point at
  // files that ServePatches put in the served folder. The server becomes the only Group1 entry.
  const int port =
      StartPatchServer(RuleTable(last, "127.0.0.1:" + std::to_string(testpeers::Port("NGINX_PORT")), tag_, entries));
  WriteServers({{"127.0.0.1", port}}, {});
  return port;
}

int RoadFolder::StartGatedServer(int last) {
  // Set first, so that the destructor opens the gate even if a test fails before doing so.
  gated_ = true;
  const std::string fault = "127.0.0.1:" + std::to_string(testpeers::Port("FAULT_PORT"));
  // The host is the fault peer, and the path pieces carry the tag with suffix f (counted by
  // GatedRequests), the gate piece with suffix g (opened by OpenGate), and the served folder's
  // tag.
  const int port = StartPatchServer("{\"entries\": {}, \"rule\": {\"last\": " + std::to_string(last) +
                                    ", \"host\": \"" + fault + "\", \"path\": [\"t-" + tag_ + "f\", \"gate\", \"" +
                                    tag_ + "g\", \"" + tag_ + "\"]}}");
  WriteServers({{"127.0.0.1", port}}, {});
  return port;
}

int RoadFolder::GatedRequests() const { return httptest::RequestCount(tag_ + "f"); }

void RoadFolder::OpenGate() const { httptest::FaultControl("/_open/" + tag_ + "g"); }

std::vector<std::string> RoadFolder::Traces() {
  std::lock_guard<std::mutex> hold(g_traceLock);
  return g_traces;
}

// Looks in the download folder's 0 subfolder for <v>.exe.
bool RoadFolder::Downloaded(int version) const {
  return testfs::Exists(std::wstring(g_szDownloadFolder) + L"\\0\\" + std::to_wstring(version) + L".exe");
}

RunningClient::RunningClient(const std::wstring& folder, const std::wstring& name) {
  const std::wstring exe = folder + L"\\" + name;
  CopyFileW(base::NarrowToWide(testpeers::UnixToWinePath(RECORDING_DOUBLE_EXE), CP_ACP).c_str(), exe.c_str(), FALSE);
  // Strips the four-character ".exe" to name the companion .mode and .record files.
  const std::wstring stem = exe.substr(0, exe.size() - 4);
  testfs::WriteWholeFile(stem + L".mode", "stay");
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::wstring line = L"\"" + exe + L"\"";
  // The client runs with the given folder as its current folder; if CreateProcessW fails, process_
  // stays invalid and Running reports false.
  if (CreateProcessW(exe.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si, &pi)) {
    process_.Reset(pi.hProcess);
    CloseHandle(pi.hThread);
  }
  // Running once its record line is written.
  WaitUntil([&] { return testfs::Exists(stem + L".record"); }, 20000);
}

RunningClient::~RunningClient() {
  // Ends a client still running with exit code 9.
  if (Running()) TerminateProcess(process_.get(), 9);
}

bool RunningClient::Running() const {
  return process_.valid() && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT;
}

bool RunningClient::WaitEnded() const {
  return process_.valid() && WaitForSingleObject(process_.get(), testtime::Scaled(10000)) == WAIT_OBJECT_0;
}

// For example, TvClient<pid>_2.exe; unique for each process and each n.
std::wstring UniqueClientName(int n) {
  return L"TvClient" + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(n) + L".exe";
}

void UseStandInUnpacker(bool writesVersion, int fixedVersion) {
  g_unpackWritesVersion = writesVersion;
  g_unpackFixedVersion = fixedVersion;
  {
    std::lock_guard<std::mutex> hold(g_unpackLock);
    g_unpacks.clear();
  }
  launcher::SetPatchUnpacker(&StandInUnpack);
}

void RoadSettingsTest::SetUp() {
  if (!testpeers::Available()) GTEST_SKIP() << "no peers";
  savedDown_ = down::MutableTestSettings();
  savedRoad_ = launcher::MutableRoadTestSettings();
  down::UseFastListSettings(down::MutableTestSettings(), testtime::Factor());
  UseShortQueryWaits();
  launcher::RoadTestSettings& road = launcher::MutableRoadTestSettings();
  road.clientPassPauseMs = 0;
  road.unpackRetryPauseMs = 0;
  road.cancelPauseMs = 0;
  road.listPeriodMs = 50;
  UseStandInUnpacker();
}

void RoadSettingsTest::TearDown() {
  down::MutableTestSettings() = savedDown_;
  launcher::MutableRoadTestSettings() = savedRoad_;
  launcher::SetPatchUnpacker(nullptr);
}

std::vector<UnpackRecord> Unpacks() {
  std::lock_guard<std::mutex> hold(g_unpackLock);
  return g_unpacks;
}

PipePeer::PipePeer(DWORD replyBytes) : replyBytes_(replyBytes) {
  thread_ = std::thread([this] { Serve(); });
  // The first instance exists once a client could connect.
  WaitUntil([] { return WaitNamedPipeW(launcher::kP2PPipeName, 1) || GetLastError() == ERROR_SEM_TIMEOUT; }, 5000);
}

PipePeer::~PipePeer() {
  // Set before the wake connects, so that Serve sees it once ConnectNamedPipe returns.
  stop_ = true;
  // Wakes the server out of its wait for a client. Between two clients its
  // one instance is busy (disconnected, not yet listening) and turns a wake
  // away: tried again until the server has ended.
  while (!ended_) {
    base::OwnedHandle wake(CreateFileW(launcher::kP2PPipeName, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                       OPEN_EXISTING, 0, nullptr));
    if (!wake.valid()) WaitNamedPipeW(launcher::kP2PPipeName, 20);
  }
  thread_.join();
}

// One instance, served again after each client: it never goes away while
// the peer runs, so a client waiting for it is not turned away.
void PipePeer::Serve() {
  // Sets ended_ on every return path, including a failed CreateNamedPipeW, so that the
  // destructor's wake loop can finish.
  struct Ended {
    std::atomic<bool>& ended;
    ~Ended() { ended = true; }
  } ended{ended_};
  const std::string reply(replyBytes_, 'r');
  // A single instance in message mode, with 64 KiB in and out buffers.
  base::OwnedHandle pipe(CreateNamedPipeW(launcher::kP2PPipeName, PIPE_ACCESS_DUPLEX,
                                          PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 65536, 65536, 0,
                                          nullptr));
  if (!pipe.valid()) return;
  while (!stop_) {
    // ERROR_PIPE_CONNECTED means a client connected before this call, which still counts as a
    // connection.
    if (!ConnectNamedPipe(pipe.get(), nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) return;
    if (stop_) return;
    char buffer[64];
    DWORD got = 0;
    // Reads at most 64 bytes; a longer message fails with ERROR_MORE_DATA and is recorded as not
    // one whole message, holding its first 64 bytes.
    const BOOL whole = ReadFile(pipe.get(), buffer, sizeof buffer, &got, nullptr);
    if (whole || GetLastError() == ERROR_MORE_DATA) {
      Request request{std::string(buffer, got), whole != 0, false};
      DWORD written = 0;
      // For a non-empty reply, FlushFileBuffers returns only once the client has read everything
      // written, so true means the client read the reply in full; an empty reply skips the flush.
      request.replyReadWhole = WriteFile(pipe.get(), reply.data(), replyBytes_, &written, nullptr) &&
                               written == replyBytes_ && (replyBytes_ == 0 || FlushFileBuffers(pipe.get()));
      std::lock_guard<std::mutex> hold(lock_);
      requests_.push_back(request);
    }
    // Frees the single instance to listen for the next client.
    DisconnectNamedPipe(pipe.get());
  }
}

std::vector<PipePeer::Request> PipePeer::Requests() {
  std::lock_guard<std::mutex> hold(lock_);
  return requests_;
}

bool PipePeer::WaitForRequests(size_t count, DWORD timeoutMs) {
  // Polls the snapshot until at least count requests have been recorded or the time runs out.
  return WaitUntil([&] { return Requests().size() >= count; }, timeoutMs);
}

}  // namespace patchtest
