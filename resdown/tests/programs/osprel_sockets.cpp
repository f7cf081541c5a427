// One life of osprel.dll in a process of its own (the test main starts
// Winsock for the peers, which would hide osprel's own start): the download
// exports before any request-queue object, with one, between two and after
// the last Uninit, beside the program's own Winsock start (a game's) or
// without one. Arguments:
//   osprel_sockets own|none [complete|stop|freed <list url> <slow url> <folder>]
// Without the download arguments only NN_Stop of an unknown id is asked in
// each phase. With them each phase also downloads the list url through
// NN_Down and NN_Down_Single into folders below folder (NN_Down_Multiple
// names its files under the base address that only a configured object's
// pass sets, so an outside caller cannot use it on its own),
// and the slow url's download (NN_Down, id 9) runs across the last Uninit:
// "complete" waits for it to complete, "stop" ends it with NN_Stop.
// "freed" instead frees the library while the slow url's NN_Down runs on
// another thread and checks that the call completes and that the library is
// unloaded once it has returned.
// Loads osprel.dll from its own folder (the build puts both there). Exit 0
// when every check holds, else 1 with the failed checks on stderr and in
// <folder>failures.txt; 2 when the library or its exports are missing.
#include <winsock2.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "IQ7NetRes.h"
#include "state_wait.h"
#include "time_factor.h"

namespace {

using DownFn = int(WINAPI*)(const char*, const char*, HWND, int, UINT);
using StopFn = int(WINAPI*)(int);

constexpr int kUnknownId = 5;
constexpr int kSlowId = 9;
constexpr UINT kPeriodMs = 500;
constexpr int kStopped = -199;          // a stopped list download's result
constexpr DWORD kStopBoundMs = 1000;    // NN_Stop ends a running download within a second
constexpr DWORD kHangGuardMs = 30000;   // a state or a download end that does not come

struct Exports {
  CreateNetResDownFn create = nullptr;
  DownFn down = nullptr;
  DownFn single = nullptr;
  StopFn stop = nullptr;
};

template <typename Fn>
Fn Find(HMODULE library, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

class Report {
 public:
  bool Check(bool condition, const std::string& what) {
    if (!condition) failures_ += "failed: " + what + "\n";
    return condition;
  }
  // Writes the failures to stderr and, when folder is given, to its failures.txt.
  int Finish(const std::string& folder) const {
    std::fputs(failures_.c_str(), stderr);
    if (!folder.empty() && !failures_.empty()) {
      if (FILE* file = std::fopen((folder + "failures.txt").c_str(), "wb")) {
        std::fputs(failures_.c_str(), file);
        std::fclose(file);
      }
    }
    return failures_.empty() ? 0 : 1;
  }

 private:
  std::string failures_;
};

// A socket opens while the process holds at least one Winsock start.
bool SocketsStarted() {
  const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return false;
  closesocket(s);
  return true;
}

int64_t FileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return -1;
  return (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

struct Downloads {
  std::string list;    // the list url with its terminator
  std::string slow;    // the slow url with its terminator
  std::string slowName;
  std::string folder;  // with a trailing backslash
  int folders = 0;     // the download folders made so far
  std::string NewFolder() {
    const std::string made = folder + std::to_string(++folders) + "\\";
    CreateDirectoryA(made.c_str(), nullptr);
    return made;
  }
};

// The exports in one phase of the life: NN_Stop of an unknown id gives 1, and
// NN_Down and NN_Down_Single fetch the list (when downloads are given).
void ExportsWork(const Exports& x, Downloads* downloads, const std::string& phase, Report& report) {
  report.Check(x.stop(kUnknownId) == 1, phase + ": NN_Stop of an unknown id gives 1");
  if (downloads == nullptr) return;
  const char* list = downloads->list.c_str();
  report.Check(x.down(list, downloads->NewFolder().c_str(), nullptr, 1, kPeriodMs) == 1, phase + ": NN_Down");
  report.Check(x.single(list, downloads->NewFolder().c_str(), nullptr, 3, kPeriodMs) == 1,
               phase + ": NN_Down_Single");
}

// NN_Down of the slow url on a thread of its own. A download that never ends
// is left to the process's end.
class SlowDownload {
 public:
  SlowDownload(const Exports& x, Downloads& downloads) : state_(std::make_shared<State>()) {
    folder_ = downloads.NewFolder();
    std::thread([x, state = state_, urls = downloads.slow, folder = folder_] {
      state->result.store(x.down(urls.c_str(), folder.c_str(), nullptr, kSlowId, kPeriodMs));
      state->ended.store(true);
    }).detach();
  }
  // True once the first bytes of the file have arrived.
  bool WaitRunning(const std::string& name) const {
    return testsupport::WaitUntil([&] { return FileSize(folder_ + name) > 0; }, kHangGuardMs);
  }
  bool WaitEnded(DWORD timeoutMs) const {
    return testsupport::WaitUntil([&] { return state_->ended.load(); }, timeoutMs);
  }
  bool ended() const { return state_->ended.load(); }
  int result() const { return state_->result.load(); }
  const std::string& folder() const { return folder_; }

 private:
  struct State {
    std::atomic<int> result{0};
    std::atomic<bool> ended{false};
  };
  std::shared_ptr<State> state_;
  std::string folder_;
};

// The host frees the library during the slow download: the call goes on to
// its end and returns normally, the library stays loaded until then and is
// unloaded afterwards, and no socket start of osprel is left behind.
int FreedDuringDownload(const std::string& dll, Downloads& downloads, Report& report) {
  HMODULE library = LoadLibraryA(dll.c_str());
  if (library == nullptr) return 2;
  Exports x;
  x.down = Find<DownFn>(library, "NN_Down");
  if (!x.down) return 2;
  SlowDownload slow(x, downloads);
  if (!report.Check(slow.WaitRunning(downloads.slowName), "the slow download runs")) {
    return report.Finish(downloads.folder);
  }
  report.Check(FreeLibrary(library) != 0, "FreeLibrary during the download");
  const bool loaded = GetModuleHandleA(dll.c_str()) != nullptr;
  const bool running = !slow.ended();
  report.Check(loaded || !running, "the library stays loaded while the download runs");
  if (!report.Check(slow.WaitEnded(kHangGuardMs), "the download of the freed library returns")) {
    return report.Finish(downloads.folder);
  }
  report.Check(slow.result() == 1, "the download of the freed library completes");
  report.Check(testsupport::WaitUntil([&] { return GetModuleHandleA(dll.c_str()) == nullptr; }, kHangGuardMs),
               "the library is unloaded once the download returned");
  report.Check(!SocketsStarted() && WSAGetLastError() == WSANOTINITIALISED,
               "osprel leaves no start of its own behind in the process");
  return report.Finish(downloads.folder);
}

}  // namespace

int main(int argc, char** argv) {
  const bool ownStart = argc > 1 && std::strcmp(argv[1], "own") == 0;
  const bool withDownloads = argc > 5;
  const bool stopTheSlowOne = withDownloads && std::strcmp(argv[2], "stop") == 0;
  Downloads downloads;
  if (withDownloads) {
    downloads.list = std::string(argv[3]) + "\r\n";
    downloads.slow = std::string(argv[4]) + "\r\n";
    downloads.slowName = std::strrchr(argv[4], '/') != nullptr ? std::strrchr(argv[4], '/') + 1 : argv[4];
    downloads.folder = argv[5];
  }
  Downloads* const phaseDownloads = withDownloads ? &downloads : nullptr;

  char path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  char* slash = std::strrchr(path, '\\');
  if (length == 0 || length >= MAX_PATH || slash == nullptr) return 2;
  slash[1] = '\0';
  const std::string dll = std::string(path) + "osprel.dll";
  Report report;
  if (withDownloads && std::strcmp(argv[2], "freed") == 0) return FreedDuringDownload(dll, downloads, report);
  WSADATA data;
  if (ownStart && !report.Check(WSAStartup(MAKEWORD(2, 2), &data) == 0, "the program's own Winsock start")) {
    return report.Finish(downloads.folder);
  }
  HMODULE library = LoadLibraryA(dll.c_str());
  if (library == nullptr) return 2;
  Exports x;
  x.create = Find<CreateNetResDownFn>(library, "CreateNetResDown");
  x.down = Find<DownFn>(library, "NN_Down");
  x.single = Find<DownFn>(library, "NN_Down_Single");
  x.stop = Find<StopFn>(library, "NN_Stop");
  if (!x.create || !x.down || !x.single || !x.stop) return 2;
  char root[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, root);

  ExportsWork(x, phaseDownloads, "before any object", report);
  for (int round = 1; round <= 2; ++round) {
    IQ7NetResDown* net = x.create();
    if (!report.Check(net != nullptr, "an object")) return report.Finish(downloads.folder);
    net->Init(root, nullptr);  // no configuration there: false, yet the object works
    ExportsWork(x, phaseDownloads, "with object " + std::to_string(round), report);
    std::unique_ptr<SlowDownload> slow;
    if (round == 2 && withDownloads) {
      slow.reset(new SlowDownload(x, downloads));
      if (!report.Check(slow->WaitRunning(downloads.slowName), "the slow download runs")) {
        return report.Finish(downloads.folder);
      }
    }
    net->Uninit();
    if (round == 1) {
      ExportsWork(x, phaseDownloads, "between two objects", report);
      continue;
    }
    if (slow) {
      report.Check(!slow->ended(), "the slow download still runs after the last Uninit");
      report.Check(x.stop(kUnknownId) == 1, "a download running across the last Uninit: NN_Stop of an unknown id");
      if (stopTheSlowOne) {
        const DWORD before = GetTickCount();
        report.Check(x.stop(kSlowId) == 1, "NN_Stop of the download running across the last Uninit gives 1");
        report.Check(slow->WaitEnded(kStopBoundMs), "NN_Stop ended it within a second");
        report.Check(GetTickCount() - before <= testtime::Scaled(kStopBoundMs), "NN_Stop returned within a second");
        report.Check(slow->result() == kStopped, "the stopped download gives -199");
      } else {
        report.Check(slow->WaitEnded(kHangGuardMs), "the download running across the last Uninit ends");
        report.Check(slow->result() == 1, "the download running across the last Uninit completes");
      }
    }
    ExportsWork(x, phaseDownloads, "after the last Uninit", report);
  }
  if (ownStart) {
    report.Check(SocketsStarted(), "the program's own Winsock start survives osprel's end");
    WSACleanup();
  }
  report.Check(!SocketsStarted() && WSAGetLastError() == WSANOTINITIALISED,
               "osprel leaves no start of its own behind in the process");
  return report.Finish(downloads.folder);
}
