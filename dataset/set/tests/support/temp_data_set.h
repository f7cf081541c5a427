// A data set over a temporary main folder for the query and job tests: the
// tables are entered directly (texts are string literals), files are written
// where the package system finds them, and the recording control is at hand.
// The data set is the process's (g_pGameDataSet) while the object lives.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "HvPackage.h"
#include "dataset/data_set_x.h"
#include "dataset/res_hash.h"
#include "data_set_fixture.h"
#include "engine_test_controls.h"
#include "recording_control.h"
#include "temp_folder.h"
#include "time_factor.h"

namespace dataset_testing {

// The package number tests map missing files to.
constexpr int kPackage = 7;

// Runs operation on this thread. An operation that waits for a download the
// core never ends would wait for ever: after a minute (scaled) a watchdog ends
// the download of kPackage itself. True when the watchdog had to.
template <typename Operation>
bool EndTheDownloadIfItHangs(RecordingControl& control, Operation operation) {
  std::atomic<bool> returned{false}, rescued{false};
  std::thread watchdog([&] {
    for (DWORD waited = 0; waited < testtime::Scaled(60000) && !returned; waited += 100) Sleep(100);
    if (!returned) {
      rescued = true;
      control.CompletePackage(kPackage);
    }
  });
  operation();
  returned = true;
  watchdog.join();
  return rescued;
}

// Runs operation on this thread. One still running after bound ms is taken
// for a deadlock nothing in the test can undo (the data set's threads wait on
// one another): the program ends at once with a line naming what, instead of
// at ctest's limit.
template <typename Operation>
void EndTheProgramIfItHangs(DWORD bound, const char* what, Operation operation) {
  std::mutex lock;
  std::condition_variable changed;
  bool returned = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> hold(lock);
    if (changed.wait_for(hold, std::chrono::milliseconds(bound), [&] { return returned; })) return;
    std::fprintf(stderr, "%s did not return within %lu ms (deadlock): the test program ends here\n", what,
                 static_cast<unsigned long>(bound));
    std::fflush(stdout);
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), 3);
  });
  operation();
  {
    std::lock_guard<std::mutex> hold(lock);
    returned = true;
  }
  changed.notify_all();
  watchdog.join();
}

// "★ASSERT(x) in 123 line of f★" with the line number left out.
inline std::string WithoutLineNumbers(std::string text) {
  for (size_t at = text.find(" in "); at != std::string::npos; at = text.find(" in ", at + 1)) {
    size_t end = at + 4;
    while (end < text.size() && isdigit(static_cast<unsigned char>(text[end]))) ++end;
    if (end > at + 4) text.replace(at + 4, end - at - 4, "#");
  }
  return text;
}

class TempDataSet {
 public:
  TempDataSet() {
    dataset::g_pGameDataSet = &set;
    gamedb::ResourceNameSet& names = set.Db().nameSets[0];
    set.Db().currentSet = &names;
    set.Db().currentLevel = 0;
    LumiskTest_ClearLog();
  }
  ~TempDataSet() {
    set.Release();
    if (packagesStarted_) HvPackagesShutdown();
    dataset::g_pGameDataSet = nullptr;
  }
  TempDataSet(const TempDataSet&) = delete;
  TempDataSet& operator=(const TempDataSet&) = delete;

  // The package system over the folder, without data threads.
  void StartPackages() {
    ASSERT_EQ(HvPackagesInit(root.Narrow().c_str(), nullptr), HVP_OK);
    packagesStarted_ = true;
  }

  // A file below the main folder (folders made as needed).
  void Write(const std::string& relative, const std::string& bytes) {
    std::wstring path = root.Wide();
    size_t from = 0;
    for (size_t slash; (slash = relative.find('/', from)) != std::string::npos; from = slash + 1) {
      path += L"\\" + std::wstring(relative.begin() + from, relative.begin() + slash);
      CreateDirectoryW(path.c_str(), nullptr);
    }
    ASSERT_TRUE(testfs::WriteWholeFile(path + L"\\" + std::wstring(relative.begin() + from, relative.end()), bytes));
  }

  // A missing file that the category finds in kPackage (by its lower-cased name).
  void MapMissing(const char* lowerName) { control.MapResource(dataset::HashResName(lowerName), kPackage); }

  gamedb::ResourceNameSet& Names() { return *set.Db().currentSet; }

  // With the recording control set: queries texture id in the background (its
  // file lowerName missing, found in kPackage) and runs frames until its job
  // waits for the download.
  void QueryTextureUntilItWaits(uint32_t id, const char* lowerName) {
    MapMissing(lowerName);
    set.SetNetResControl(&control);
    ASSERT_EQ(set.QueryTexture(id, 2, 0), nullptr);
    const DWORD bound = testtime::Scaled(20000);
    for (const DWORD since = GetTickCount(); control.waitings.empty() && GetTickCount() - since < bound;) {
      set.Process();
      Sleep(1);
    }
    ASSERT_EQ(control.waitings.size(), 1u);
  }

  // Runs operation while that job waits: the package comes back (the file
  // written, the package completed) at the core's second Update inside the
  // operation. Gives whether the first data thread was idle when operation
  // returned. An operation that never runs the core would wait for ever:
  // after a minute the download is ended here and *rescued set. The data
  // thread is idle again when this returns.
  template <typename Operation>
  bool RunWhileTheJobWaits(const char* lowerName, bool* rescued, Operation operation) {
    const int updatesBefore = control.updates;
    control.onUpdate = [this, updatesBefore, lowerName] {
      if (control.updates != updatesBefore + 2) return;
      Write(lowerName, "bytes");
      control.CompletePackage(kPackage);
    };
    bool idleAtReturn = false;
    *rescued = EndTheDownloadIfItHangs(control, [&] {
      operation();
      idleAtReturn = set.DataThread(0)->IsIdle();
    });
    control.onUpdate = nullptr;
    if (!idleAtReturn) control.CompletePackage(kPackage);  // the job ends before the data set does
    const DWORD bound = testtime::Scaled(20000);
    for (const DWORD since = GetTickCount(); !set.DataThread(0)->IsIdle() && GetTickCount() - since < bound;) {
      Sleep(1);
    }
    return idleAtReturn;
  }

  // A role part whose motion texts are in a table of its own.
  void AddRolePart(const char* name, std::initializer_list<std::pair<const uint64_t, const char*>> texts) {
    const std::string table = std::string("role/") + name + ".txt";
    set.Db().roleParts[name] = gamedb::RolePartEntry{std::string("role/") + name + ".mesh", table};
    set.Db().textTables[table] = gamedb::IdTextTable(texts);
  }

  testfs::TempFolder root;
  RecordingControl control;  // outlives the data set: jobs cancel through it
  dataset::CGameDataSetX set;

 private:
  bool packagesStarted_ = false;
};

// Reload(0, mask) on this thread, under EndTheDownloadIfItHangs. True when
// Reload returned true on its own, without the watchdog's help.
inline bool ReloadReturns(dataset::CGameDataSetX& set, RecordingControl& control, uint32_t mask) {
  bool result = false;
  const bool rescued = EndTheDownloadIfItHangs(control, [&] { result = set.Reload(0, mask); });
  return result && !rescued;
}

}  // namespace dataset_testing
