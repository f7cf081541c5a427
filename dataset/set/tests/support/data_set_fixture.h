// What the data set's tests share: the fixture folders (made at build time by
// testing/fixtures/make_dataset_fixtures.py) as wine paths, the stand-ins'
// logs and journal as strings, and a data set brought up for one case and
// shut down in the game client's order.
#pragma once

#include <string>
#include <vector>

#include "dataset/data_set_exports.h"
#include "dataset/data_set_x.h"
#include "engine_test_controls.h"
#include "peers.h"

namespace dataset_testing {

inline std::string FixtureFolder(const char* relative) {
  return testpeers::UnixToWinePath(std::string(DATASET_FIXTURE_DIR) + "/" + relative);
}

enum LogWhich { kLogMsg = 0, kDebugMsg = 1 };

inline std::string LogText(LogWhich which) {
  std::vector<char> text(LumiskTest_LogText(which, nullptr, 0) + 1);
  LumiskTest_LogText(which, text.data(), static_cast<unsigned>(text.size()));
  return text.data();
}

inline std::string JournalText() {
  std::vector<char> text(LumiskTest_JournalText(nullptr, 0) + 1);
  LumiskTest_JournalText(text.data(), static_cast<unsigned>(text.size()));
  return text.data();
}

inline int CountOf(const std::string& text, const std::string& needle) {
  int count = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++count;
  return count;
}

// The process's data set for one case: made through GameDataSetQuery and, at
// the end, Release, SetNetResControl(null) and GameDataSetDestroy.
class DataSetCase {
 public:
  DataSetCase() {
    LumiskTest_ClearLog();
    LumiskTest_ClearJournal();
    set_ = static_cast<dataset::CGameDataSetX*>(GameDataSetQuery());
  }
  ~DataSetCase() {
    if (!dataset::g_pGameDataSet) return;
    set_->Release();
    set_->SetNetResControl(nullptr);
    GameDataSetDestroy();
  }
  DataSetCase(const DataSetCase&) = delete;
  DataSetCase& operator=(const DataSetCase&) = delete;

  // Init over the fixture main folder "gameroot" (and a patch folder when given).
  bool InitGameRoot(const char* patch = nullptr) {
    const std::string main = FixtureFolder("gameroot");
    const std::string patchFolder = patch ? FixtureFolder(patch) : std::string();
    return set_->Init(main.c_str(), patch ? patchFolder.c_str() : nullptr);
  }

  dataset::CGameDataSetX* operator->() const { return set_; }
  dataset::CGameDataSetX& operator*() const { return *set_; }

 private:
  dataset::CGameDataSetX* set_;
};

}  // namespace dataset_testing
