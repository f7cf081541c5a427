// The game-client double: fennick.dll used the way the game uses it. One
// GameClient per case brings the process's data set up over a main folder
// (the fixture writer's, or a copy of it when the case writes files), makes
// that folder the current one (MeshLod.ini and languagedesc.ini are read
// there), runs frames (Process) until a state is reached, and shuts down in
// the game's order: data set Release, SetNetResControl(null), the control's
// Release, GameDataSetDestroy.
//
// ClientJob is a job kind of the game client's own (type 6): its Load waits
// until the test lets it go, and the data set hands it back through LoadFinish.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "IQ7NetResControl.h"
#include "base/handles.h"
#include "base/text.h"
#include "dataset/data_set_exports.h"
#include "dataset/data_set_x.h"
#include "dataset/load_job.h"
#include "engine_test_controls.h"
#include "peers.h"
#include "temp_folder.h"
#include "time_factor.h"

namespace client {

// A fixture folder (made at build time by testing/fixtures/make_dataset_fixtures.py) as wine shows it.
inline std::string FixtureFolder(const char* relative) {
  return testpeers::UnixToWinePath(std::string(DATASET_FIXTURE_DIR) + "/" + relative);
}

// A writable copy of a fixture main folder, removed with the case.
class CopiedFolder {
 public:
  explicit CopiedFolder(const char* fixture) {
    testfs::CopyTree(base::NarrowToWide(FixtureFolder(fixture), CP_ACP), temp_.Wide());
  }
  std::string Path() const { return temp_.Narrow(); }
  std::string Path(const std::string& relative) const { return temp_.Narrow(relative); }

 private:
  testfs::TempFolder temp_;
};

// Every live engine object of every kind, as the stand-ins count them.
inline int LiveEngineObjects() {
  int live = 0;
  for (uint32_t kind = kDataObjTexture; kind <= kDataObjScene; ++kind) live += LumiskTest_LiveObjects(kind);
  return live;
}

// The engine's log (LogMsg lines) since the last clear.
inline std::string EngineLog() {
  std::string text(LumiskTest_LogText(0, nullptr, 0) + 1, '\0');
  LumiskTest_LogText(0, &text[0], static_cast<unsigned>(text.size()));
  text.resize(text.size() - 1);
  return text;
}

// The game client's own job kind: Load blocks until Let() (or the job's end).
class ClientJob final : public IDataObj {
 public:
  static constexpr uint32_t kType = 6;
  explicit ClientJob(uint32_t exigence) : exigence_(exigence) {}
  ClientJob(const ClientJob&) = delete;
  ClientJob& operator=(const ClientJob&) = delete;

  uint32_t GetType() override { return kType; }
  int64_t GetID() override { return 0x600000001LL; }
  void Load(bool) override {
    loading = true;
    WaitForSingleObject(go_.get(), INFINITE);
    loaded = true;
  }
  uint32_t GetExigence() override { return exigence_; }
  // The data set never frees a job of a kind it does not know; count it if it tries.
  void CorvathRelease() override { ++releases; }
  void LoadFinish() override {
    ++finishes;
    finishThread = GetCurrentThreadId();
  }
  bool Prepared() override { return true; }
  bool PopNetResReqDesc(tagNetResReqDesc&) override { return false; }

  void Let() { SetEvent(go_.get()); }

  std::atomic<bool> loading{false};
  std::atomic<bool> loaded{false};
  std::atomic<int> finishes{0};
  std::atomic<DWORD> finishThread{0};
  std::atomic<int> releases{0};

 private:
  uint32_t exigence_;
  base::ScopedEvent go_;
};

class GameClient {
 public:
  // Brings the data set up over mainFolder (made the current folder too);
  // Ok() tells whether Init and both string start-ups succeeded.
  explicit GameClient(const std::string& mainFolder) : mainFolder_(mainFolder) {
    wchar_t previous[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, previous);
    previousFolder_ = previous;
    SetCurrentDirectoryA(mainFolder.c_str());
    LumiskTest_ClearLog();
    set_ = GameDataSetQuery();
    ok_ = set_ && set_->Init(mainFolder.c_str(), nullptr) && set_->InitDBStrRes() && set_->InitDBUStrRes();
  }
  ~GameClient() {
    ShutDown();
    SetCurrentDirectoryW(previousFolder_.c_str());
  }
  GameClient(const GameClient&) = delete;
  GameClient& operator=(const GameClient&) = delete;

  bool Ok() const { return ok_; }
  CGameDataSet* operator->() const { return set_; }
  CGameDataSet* Set() const { return set_; }
  const std::string& MainFolder() const { return mainFolder_; }

  // The data set's decision listener (its fifth base), as the game reaches it.
  IQ7DecisionListener* DecisionListener() const {
    return static_cast<IQ7DecisionListener*>(static_cast<dataset::CGameDataSetX*>(set_));
  }

  // Hands the control to the data set; it is released at shut-down.
  void UseControl(IQ7NetResControl* control) {
    control_ = control;
    set_->SetNetResControl(control);
  }

  // One frame of the game.
  void Frame() { set_->Process(); }

  // Runs frames until done() holds (true) or timeoutMs (times the suite's time
  // factor) passed (false); afterFrame runs after each frame when given.
  bool FramesUntil(const std::function<bool()>& done, DWORD timeoutMs = 10000,
                   const std::function<void()>& afterFrame = nullptr) {
    const ULONGLONG deadline = GetTickCount64() + testtime::Scaled(timeoutMs);
    for (;;) {
      Frame();
      if (afterFrame) afterFrame();
      if (done()) return true;
      if (GetTickCount64() > deadline) return false;
      Sleep(1);  // frame pacing: the data threads run meanwhile
    }
  }

  // The game's shut-down order; runs once.
  void ShutDown() {
    if (!set_) return;
    set_->Release();
    set_->SetNetResControl(nullptr);
    if (control_) control_->Release();
    control_ = nullptr;
    GameDataSetDestroy();
    set_ = nullptr;
  }

 private:
  std::string mainFolder_;
  std::wstring previousFolder_;
  CGameDataSet* set_ = nullptr;
  IQ7NetResControl* control_ = nullptr;
  bool ok_ = false;
};

}  // namespace client
