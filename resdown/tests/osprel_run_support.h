// The real osprel.dll loaded by a test against nginx: the servers' folders
// of a run, its configuration, and popping a request-queue object's
// finished items the way the game client does.
#pragma once

#include <windows.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "IQ7NetRes.h"
#include "peers.h"

namespace resdown_test {

inline std::string Fixture(const std::string& name) { return std::string(RESDOWN_FIXTURE_DIR) + "/" + name; }

// Makes every missing folder of a Windows path and copies source there.
inline void Publish(const std::string& source, const std::string& target) {
  for (size_t at = target.find('\\', 3); at != std::string::npos; at = target.find('\\', at + 1)) {
    CreateDirectoryA(target.substr(0, at).c_str(), nullptr);
  }
  ASSERT_TRUE(CopyFileA(source.c_str(), target.c_str(), FALSE)) << target;
}

// A run's own folder on both servers, so runs never see each other's files.
struct ServerFolders {
  ServerFolders() {
    static int counter = 0;
    name = "osprel_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(++counter);
    origin = testpeers::NginxRoot() + name;
    cdn = testpeers::UnixToWinePath(testpeers::Get("CDN_ROOT")) + "\\" + name;
  }
  std::string name;
  std::string origin;  // Windows paths of the folders
  std::string cdn;
};

inline std::string IniText(const std::string& checkDatUrl, const std::string& cdn, const std::string& origin) {
  return "[config]\r\nCheckDatUrl=" + checkDatUrl + "\r\nCdnDownDatUrl=" + cdn + "\r\nDownDatUrl=" + origin +
         "\r\ntype=1\r\n";
}

// One loaded copy of the library.
class Library {
 public:
  explicit Library(bool fastListJob) : module_(LoadLibraryA(fastListJob ? OSPREL_FAST_LIST_DLL : OSPREL_DLL)) {
    if (module_ == nullptr) return;
    create_ =
        reinterpret_cast<CreateNetResDownFn>(reinterpret_cast<void*>(GetProcAddress(module_, "CreateNetResDown")));
    if (fastListJob) {
      using UseFastFn = void (*)();
      auto useFast = reinterpret_cast<UseFastFn>(reinterpret_cast<void*>(GetProcAddress(module_, "UseFastListJob")));
      if (useFast == nullptr) {
        create_ = nullptr;
      } else {
        useFast();
      }
    }
  }
  ~Library() {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  IQ7NetResDown* Create() const { return create_ != nullptr ? create_() : nullptr; }

 private:
  HMODULE module_;
  CreateNetResDownFn create_ = nullptr;
};

// Pops every category until `expected` items came back or two minutes passed;
// returns the popped names per category label, in popping order.
inline std::map<std::string, std::vector<std::string>> PopAll(IQ7NetResDown* net,
                                                              const std::map<std::string, CDataQueue*>& queues,
                                                              size_t expected) {
  std::map<std::string, std::vector<std::string>> popped;
  size_t count = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (count < expected && std::chrono::steady_clock::now() < deadline) {
    if (net->LockPopBuffer()) {
      for (const auto& q : queues) {
        while (IQ7NetResReqItem* item = net->PopReq(q.second)) {
          popped[q.first].push_back(item->GetName());
          ++count;
        }
      }
      net->UnLockPopBuffer();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return popped;
}

}  // namespace resdown_test
