// The per-frame work against the engine stand-ins: finished jobs taken over
// into the records by kind, the periodic unload of idle records (timed with
// the settable clock; a creation held at the gate keeps a data thread busy),
// the pause near the clock's wrap, and the download requests the jobs record
// reaching the network core after its update.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dataset/data_set_x.h"
#include "dataset/load_job.h"
#include "engine_test_controls.h"
#include "lumisk.h"
#include "support/recording_control.h"
#include "support/temp_data_set.h"
#include "time_factor.h"

namespace {

using dataset::CGameDataSetX;
using dataset_testing::LogText;
using dataset_testing::TempDataSet;

constexpr uint32_t kNow = 0x10000000;
const DWORD kWaitMs = testtime::Scaled(5000);  // real time any awaited state may take

// Polls cond (running one frame of the data set before each look when set is
// given) until it holds or kWaitMs of real time went by.
bool WaitFor(const std::function<bool()>& cond, CGameDataSetX* set = nullptr) {
  const DWORD start = GetTickCount();
  for (;;) {
    if (set) set->Process();
    if (cond()) return true;
    if (GetTickCount() - start > kWaitMs) return false;
    Sleep(1);
  }
}

// A data set with both data threads over a temporary main folder holding
// the files the jobs load; its tables name them.
class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LumiskTest_SetTime(kNow);
    for (const char* file : {"tex21.dds", "tex22.dds", "fx11.q7e", "fx12.q7e", "mesh1.q7m", "mesh2.q7m",
                             "walk.mot", "run.mot", "scene31.q7s", "scene32.q7s"}) {
      t_.Write(file, file);
    }
    t_.Write("anims.txt", "walk=walk.mot\r\nrun=run.mot\r\n");
    t_.Write("ini/package.ini", "");
    t_.Names().textures[21] = "tex21.dds";
    t_.Names().effects[11] = "fx11.q7e";
    t_.Names().meshes[1] = "mesh1.q7m";
    t_.set.Db().scenes[31] = "scene31.q7s";
    t_.AddRolePart("Body", {{5, "walk.mot"}});
    ASSERT_TRUE(t_.set.InitLoadThreads(t_.root.Narrow().c_str(), 0, nullptr));
    LumiskTest_ClearLog();
  }

  void TearDown() override {
    t_.set.Release();
    for (uint32_t kind = kDataObjTexture; kind <= kDataObjScene; ++kind) {
      EXPECT_EQ(LumiskTest_LiveObjects(kind), 0) << "kind " << kind;
    }
  }

  CGameDataSetX& Set() { return t_.set; }

  // Runs a background job through the first data thread and the frames that
  // hand it back.
  bool RunJob(IDataObj* job) {
    Set().AppendPendingJob(job);
    return WaitFor(
        [&] {
          ICorvathThread* thread = Set().DataThread(0);
          return Set().PendingJobs(0).empty() && thread->IsIdle() && !thread->HasFinishedJobs();
        },
        &Set());
  }

  // Makes sure the next Process at `at` runs the unload check (the last
  // check time is process-wide and may be anything): a frame one interval
  // and a bit earlier either runs the check or finds the last one at most an
  // interval before it. Call before placing the records.
  void PrimeCheckFor(uint32_t at) {
    LumiskTest_SetTime(at - Set().CheckInterval() - 1);
    Set().Process();
  }

  TempDataSet t_;
};

// ---- finished jobs taken over, by kind ----

// What the table needs of one kind of record.
struct KindOps {
  const char* name;
  uint32_t type;
  int64_t jobId;
  const char* file;  // the job loads it
  // An object of another file of the kind, entered in the shared maps (an
  // animation: its own); with sameFile the job's file instead.
  void* (*makeOld)(CGameDataSetX& set, bool sameFile);
  // A record for the job's id holding object (may be null), never unloaded.
  void (*place)(CGameDataSetX& set, void* object, uint32_t lastUse);
  // The record's object and last use; false when there is no record.
  bool (*find)(CGameDataSetX& set, void** object, uint32_t* lastUse);
};

// The object and last use of the record of id in a map by 32-bit id.
template <typename Record>
bool FindIdRecord(std::map<uint32_t, Record>& records, uint32_t id, void** object, uint32_t* lastUse) {
  auto it = records.find(id);
  if (it == records.end()) return false;
  *object = it->second.object;
  *lastUse = it->second.lastUse;
  return true;
}

constexpr uint32_t kAniKey = 41;
const char* const kMotionPart = "Body";

const KindOps kKinds[] = {
    {"texture", kDataObjTexture, 21, "tex21.dds",
     [](CGameDataSetX& s, bool same) -> void* { return s.Shared().CreateTexture(same ? "tex21.dds" : "tex22.dds", false); },
     [](CGameDataSetX& s, void* o, uint32_t t) {
       s.TextureRecords()[21] = {21, static_cast<C3DTexture*>(o), t, kKeepForever};
     },
     [](CGameDataSetX& s, void** o, uint32_t* t) { return FindIdRecord(s.TextureRecords(), 21, o, t); }},
    {"effect", kDataObjEffect, 11, "fx11.q7e",
     [](CGameDataSetX& s, bool same) -> void* { return s.Shared().CreateEffect(same ? "fx11.q7e" : "fx12.q7e", false); },
     [](CGameDataSetX& s, void* o, uint32_t t) {
       s.EffectRecords()[11] = {11, static_cast<C3DEffect*>(o), t, kKeepForever};
     },
     [](CGameDataSetX& s, void** o, uint32_t* t) { return FindIdRecord(s.EffectRecords(), 11, o, t); }},
    {"mesh", kDataObjMesh, 1, "mesh1.q7m",
     [](CGameDataSetX& s, bool same) -> void* {
       C3DMotion* motion = nullptr;
       return s.Shared().CreateMesh(same ? "mesh1.q7m" : "mesh2.q7m", nullptr, nullptr, &motion, false);
     },
     [](CGameDataSetX& s, void* o, uint32_t t) {
       LumiskObjectInfo info{};
       C3DMotion* motion = nullptr;
       if (o && LumiskTest_GetObjectInfo(o, &info)) motion = static_cast<C3DMotion*>(const_cast<void*>(info.attachedMotion));
       s.MeshRecords()[1] = {1, static_cast<C3DObj*>(o), motion, t, kKeepForever};
     },
     [](CGameDataSetX& s, void** o, uint32_t* t) {
       auto it = s.MeshRecords().find(1);
       if (it == s.MeshRecords().end()) return false;
       *o = it->second.mesh;
       *t = it->second.lastUse;
       // The default motion goes with its mesh.
       LumiskObjectInfo info{};
       if (it->second.mesh && LumiskTest_GetObjectInfo(it->second.mesh, &info)) {
         EXPECT_EQ(static_cast<const void*>(it->second.defaultMotion), info.attachedMotion);
       }
       return true;
     }},
    {"motion", kDataObjMotion, 5, "walk.mot",
     [](CGameDataSetX& s, bool same) -> void* { return s.Shared().CreateMotion(same ? "walk.mot" : "run.mot", false); },
     [](CGameDataSetX& s, void* o, uint32_t t) {
       s.MotionRecords()[kMotionPart][5] = {5, 0, static_cast<C3DMotion*>(o), t, kKeepForever};
     },
     [](CGameDataSetX& s, void** o, uint32_t* t) {
       auto part = s.MotionRecords().find(kMotionPart);
       if (part == s.MotionRecords().end()) return false;
       auto it = part->second.find(5);
       if (it == part->second.end()) return false;
       *o = it->second.motion;
       *t = it->second.lastUse;
       return true;
     }},
    {"scene", kDataObjScene, 31, "scene31.q7s",
     [](CGameDataSetX& s, bool same) -> void* { return s.Shared().CreateScene(same ? "scene31.q7s" : "scene32.q7s"); },
     [](CGameDataSetX& s, void* o, uint32_t t) {
       s.SceneRecords()[31] = {31, static_cast<C3DScene*>(o), t, kKeepForever};
     },
     [](CGameDataSetX& s, void** o, uint32_t* t) { return FindIdRecord(s.SceneRecords(), 31, o, t); }},
    {"animation", kDataObjAni, kAniKey, "anims.txt",
     [](CGameDataSetX&, bool same) -> void* { return AniCreate("anims.txt", same ? "walk" : "run"); },
     [](CGameDataSetX& s, void* o, uint32_t t) {
       s.AniRecords()[kAniKey] = {kAniKey, static_cast<CAni*>(o), t, kKeepForever, o != nullptr};
     },
     [](CGameDataSetX& s, void** o, uint32_t* t) {
       auto it = s.AniRecords().find(kAniKey);
       if (it == s.AniRecords().end()) return false;
       *o = it->second.ani;
       *t = it->second.lastUse;
       EXPECT_EQ(it->second.loaded, it->second.ani != nullptr);
       return true;
     }},
};

// Empties every record map without releasing, then releases what is left:
// the shared objects through their maps, the animations themselves.
void DropEverything(CGameDataSetX& set) {
  for (auto& record : set.AniRecords()) {
    if (record.second.ani) record.second.ani->Release();
  }
  set.AniRecords().clear();
  set.TextureRecords().clear();
  set.EffectRecords().clear();
  set.MeshRecords().clear();
  set.MotionRecords().clear();
  set.SceneRecords().clear();
  set.Shared().ReleaseAll();
}

TEST_F(ProcessTest, FinishedJobsAreTakenOverIntoTheirRecordsByKind) {
  enum Before { kNoRecord, kEmptyRecord, kOtherFile, kSameFile };
  enum After { kGone, kOld, kNew };
  struct Case {
    Before before;
    bool changeAsset;
    bool forceReload;
    After after;        // for the kinds that replace on a change of asset
    After afterKeeper;  // scene and animation: no change of asset, no force-reload
  } const cases[] = {
      // A job whose record was removed meanwhile drops its object at once.
      {kNoRecord, false, false, kGone, kGone},
      {kEmptyRecord, false, false, kNew, kNew},
      // A record that has an object keeps it; the job's is released.
      {kOtherFile, false, false, kOld, kOld},
      // The change-asset flag replaces the record's object and releases the old one.
      {kOtherFile, true, false, kNew, kOld},
      // Force-reload reloaded the record's object in place: the record stays as it was.
      {kSameFile, false, true, kOld, kOld},
  };
  const uint32_t placedAt = kNow - 100;
  for (const KindOps& kind : kKinds) {
    for (const Case& c : cases) {
      const bool keeper = kind.type == kDataObjScene || kind.type == kDataObjAni;
      if (c.forceReload && keeper) continue;  // no force-reload for them
      SCOPED_TRACE(std::string(kind.name) + " case " + std::to_string(&c - cases));
      void* old = nullptr;
      if (c.before == kOtherFile || c.before == kSameFile) old = kind.makeOld(Set(), c.before == kSameFile);
      if (c.before != kNoRecord) kind.place(Set(), old, placedAt);
      CCorvathObj* job = new CCorvathObj(kind.jobId, kind.type, kind.type == kDataObjMotion ? kMotionPart : nullptr, 2);
      if (kind.type == kDataObjAni) job->SetAniLoadInfo("anims.txt", "walk");
      if (c.changeAsset) job->SetChangeAsset();
      if (c.forceReload) job->SetForceReload();
      ASSERT_TRUE(RunJob(job));

      const After expected = keeper ? c.afterKeeper : c.after;
      void* object = nullptr;
      uint32_t lastUse = 0;
      const bool found = kind.find(Set(), &object, &lastUse);
      EXPECT_EQ(LumiskTest_LiveObjects(kind.type), expected == kGone ? 0 : 1);
      if (expected == kGone) {
        EXPECT_FALSE(found);
      } else if (expected == kOld) {
        ASSERT_TRUE(found);
        EXPECT_EQ(object, old);
        EXPECT_EQ(lastUse, c.forceReload ? placedAt : kNow);
      } else {
        ASSERT_TRUE(found);
        ASSERT_NE(object, nullptr);
        EXPECT_NE(object, old);
        LumiskObjectInfo info{};
        ASSERT_TRUE(LumiskTest_GetObjectInfo(object, &info));
        EXPECT_STREQ(info.file, kind.file);
        EXPECT_EQ(lastUse, kNow);
      }
      if (c.forceReload) {
        LumiskObjectInfo info{};
        ASSERT_TRUE(LumiskTest_GetObjectInfo(old, &info));
        EXPECT_EQ(info.reloads, 1u);
        EXPECT_EQ(Set().Shared().References(kind.type, kind.file), 1);
      }
      DropEverything(Set());
    }
  }
  EXPECT_EQ(LogText(dataset_testing::kLogMsg), "");
}

// The motion releases of the take-over name their path in the failure
// message: a motion the shared maps do not know shows which path released it.
TEST_F(ProcessTest, MotionReleasesOfTheTakeOverNameTheirPath) {
  struct Case {
    bool record;       // a record holding a motion the maps do not know
    bool changeAsset;
    bool forgetJobs;   // the job's motion is forgotten by the maps before the take-over
    int path;
  } const cases[] = {
      {true, true, false, 2},    // the record's old motion replaced
      {true, false, true, 3},    // the job's motion dropped: the record has one
      {false, false, true, 5},   // no record
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    LumiskTest_ClearLog();
    C3DMotion* unknown = MotionCreate("run.mot", false);
    ASSERT_NE(unknown, nullptr);
    if (c.record) Set().MotionRecords()[kMotionPart][5] = {5, 0, unknown, kNow, kKeepForever};
    CCorvathObj* job = new CCorvathObj(5, kDataObjMotion, kMotionPart, 2);
    if (c.changeAsset) job->SetChangeAsset();
    // Held at the gate, the job cannot be handed back in the frame that submits it.
    LumiskTest_HoldCreation("walk.mot");
    Set().AppendPendingJob(job);
    Set().Process();
    ASSERT_TRUE(LumiskTest_WaitHeld("walk.mot", kWaitMs));
    LumiskTest_OpenGate("walk.mot");
    ASSERT_TRUE(WaitFor([&] { return Set().DataThread(0)->HasFinishedJobs(); }));
    C3DMotion* loaded = job->QueryMotion();
    ASSERT_NE(loaded, nullptr);
    if (c.forgetJobs) Set().Shared().ReleaseAll();  // frees it: its address is only compared from here on
    Set().Process();
    ASSERT_FALSE(Set().DataThread(0)->HasFinishedJobs());
    char expected[160];
    snprintf(expected, sizeof expected, "Fail to find C3DMotion: %X in m_mapResMotionNameDB when Release from path %d!\n",
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(c.changeAsset ? unknown : loaded)), c.path);
    EXPECT_EQ(LogText(dataset_testing::kLogMsg), expected);
    Set().MotionRecords().clear();
    Set().Shared().ReleaseAll();
    unknown->Release();
  }
}

// A job of the game client's own kind that waits for a download of its own:
// it records one descriptor when first asked and is prepared once the core
// wrote 2 through the status pointer.
class ClientJob final : public IDataObj {
 public:
  ClientJob(void* deque, void* package) : deque_(deque), package_(package) {}
  uint32_t GetType() override { return 7; }
  int64_t GetID() override { return 77; }
  void Load(bool) override { loads.fetch_add(1); }
  uint32_t GetExigence() override { return 2; }
  void CorvathRelease() override { releases.fetch_add(1); }
  void LoadFinish() override { finishes.fetch_add(1); }
  bool Prepared() override {
    const int status = __atomic_load_n(&status_, __ATOMIC_SEQ_CST);
    if (status == 0) {
      requests_.push_back({this, deque_, package_, 1, &status_});
      __atomic_store_n(&status_, 1, __ATOMIC_SEQ_CST);
      return false;
    }
    return status == 2;
  }
  bool PopNetResReqDesc(tagNetResReqDesc& desc) override {
    if (requests_.empty()) return false;
    desc = requests_.front();
    requests_.pop_front();
    return true;
  }
  int Status() const { return __atomic_load_n(&status_, __ATOMIC_SEQ_CST); }
  int* StatusPointer() { return &status_; }

  std::atomic<int> loads{0}, releases{0}, finishes{0};

 private:
  void* deque_;
  void* package_;
  int status_ = 0;
  std::deque<tagNetResReqDesc> requests_;  // the data thread fills and empties it
};

// A recording control whose core also notes the order of the calls.
class OrderedControl : public dataset_testing::RecordingControl {
 public:
  IQ7NetResCore* GetCore() override { return &ordered_; }
  std::vector<std::string> calls;

 private:
  class OrderedCore : public IQ7NetResCore {
   public:
    explicit OrderedCore(OrderedControl& owner) : owner_(owner) {}
    bool Init(IQ7ResourceCategory* c, IQ7NetResDown* n, IQ7NetResPackageSink* p, IQ7NetResCategoryListener* l,
              IQ7NetResItemSink* i) override {
      return Inner()->Init(c, n, p, l, i);
    }
    void Uninit() override { Inner()->Uninit(); }
    NetResDeque GetDequeByQueue(CDataQueue* q) override { return Inner()->GetDequeByQueue(q); }
    CDataQueue* GetQueueByDeque(NetResDeque d) override { return Inner()->GetQueueByDeque(d); }
    void ClearAll() override { Inner()->ClearAll(); }
    void Update() override {
      owner_.calls.push_back("Update");
      Inner()->Update();
    }
    void AppendDownloadItem(NetResDeque d, NetResPackage p) override {
      owner_.calls.push_back("Append");
      Inner()->AppendDownloadItem(d, p);
    }
    void RegisterWaitingInstance(NetResDeque d, NetResPackage p, IDataObj* i, int count, int* status) override {
      owner_.calls.push_back("Register");
      Inner()->RegisterWaitingInstance(d, p, i, count, status);
    }
    void CancelInstance(IDataObj* i) override { Inner()->CancelInstance(i); }
    IQ7ResourceCategory* GetCategory() override { return Inner()->GetCategory(); }
    IQ7NetResDown* GetNet() override { return Inner()->GetNet(); }

   private:
    IQ7NetResCore* Inner() { return owner_.Core(); }
    OrderedControl& owner_;
  };
  OrderedCore ordered_{*this};
};

TEST_F(ProcessTest, DescriptorsWaitInTheThreadsUntilAControlIsSetAndFollowItsUpdate) {
  OrderedControl control;
  ClientJob job(control.DequeOf(3), control.PackageOf(3));
  // Whatever happens below, the threads end before the job and the control go.
  struct EndFirst {
    CGameDataSetX& set;
    ~EndFirst() {
      set.Release();
      set.SetNetResControl(nullptr);
    }
  } endFirst{Set()};
  Set().AppendPendingJob(&job);
  // Without a network resource control the descriptor stays in the data
  // thread: frames go by and nothing is requested.
  ASSERT_TRUE(WaitFor([&] { return job.Status() == 1; }, &Set()));
  for (int frame = 0; frame < 5; ++frame) Set().Process();
  EXPECT_TRUE(control.calls.empty());

  Set().SetNetResControl(&control);
  Set().Process();
  // The core's update comes first: what is pumped now reaches the download
  // library with the next frame's update.
  EXPECT_EQ(control.calls, (std::vector<std::string>{"Update", "Append", "Register"}));
  ASSERT_EQ(control.appends.size(), 1u);
  EXPECT_EQ(control.appends[0].deque, control.DequeOf(3));
  EXPECT_EQ(control.appends[0].package, control.PackageOf(3));
  ASSERT_EQ(control.waitings.size(), 1u);
  EXPECT_EQ(control.waitings[0].instance, &job);
  EXPECT_EQ(control.waitings[0].package, control.PackageOf(3));
  EXPECT_EQ(control.waitings[0].count, 1);
  EXPECT_EQ(control.waitings[0].status, job.StatusPointer());
  control.calls.clear();
  Set().Process();
  EXPECT_EQ(control.calls, (std::vector<std::string>{"Update"}));

  // The package comes back: the job loads, and being of the game client's
  // own kind it gets LoadFinish and stays the client's.
  control.CompletePackage(3);
  ASSERT_TRUE(WaitFor([&] { return job.finishes.load() == 1; }, &Set()));
  EXPECT_EQ(job.loads.load(), 1);
  EXPECT_EQ(job.releases.load(), 0);
  for (int frame = 0; frame < 3; ++frame) Set().Process();
  EXPECT_EQ(job.finishes.load(), 1);
}

// ---- the periodic unload check ----

// One record placed for the unload table, with an object of its own file.
struct UnloadRow {
  const char* what;
  uint32_t kind;
  uint32_t keep;
  uint32_t lastUse;
  uint32_t checkAt;
  bool inUse;
  bool goes;
};

// Places the row's record (id 100 + index) and gives its object.
void* PlaceRow(CGameDataSetX& set, const UnloadRow& row, uint32_t id) {
  switch (row.kind) {
    case kDataObjTexture: {
      C3DTexture* o = set.Shared().CreateTexture("tex21.dds", false);
      set.TextureRecords()[id] = {id, o, row.lastUse, row.keep};
      return o;
    }
    case kDataObjEffect: {
      C3DEffect* o = set.Shared().CreateEffect("fx11.q7e", false);
      set.EffectRecords()[id] = {id, o, row.lastUse, row.keep};
      return o;
    }
    case kDataObjMesh: {
      C3DMotion* motion = nullptr;
      C3DObj* o = set.Shared().CreateMesh("mesh1.q7m", nullptr, nullptr, &motion, false);
      set.MeshRecords()[id] = {id, o, motion, row.lastUse, row.keep};
      return o;
    }
    case kDataObjMotion: {
      C3DMotion* o = set.Shared().CreateMotion("walk.mot", false);
      set.MotionRecords()[kMotionPart][id] = {id, 0, o, row.lastUse, row.keep};
      return o;
    }
    case kDataObjScene: {
      C3DScene* o = set.Shared().CreateScene("scene31.q7s");
      set.SceneRecords()[id] = {id, o, row.lastUse, row.keep};
      return o;
    }
    default: {
      CAni* o = AniCreate("anims.txt", "walk");
      set.AniRecords()[id] = {id, o, row.lastUse, row.keep, true};
      return o;
    }
  }
}

bool RowPresent(CGameDataSetX& set, uint32_t kind, uint32_t id) {
  switch (kind) {
    case kDataObjTexture: return set.TextureRecords().count(id) > 0;
    case kDataObjEffect: return set.EffectRecords().count(id) > 0;
    case kDataObjMesh: return set.MeshRecords().count(id) > 0;
    case kDataObjMotion: return set.MotionRecords()[kMotionPart].count(id) > 0;
    case kDataObjScene: return set.SceneRecords().count(id) > 0;
    default: return set.AniRecords().count(id) > 0;
  }
}

// A record that any check removes: proof that the check ran.
constexpr uint32_t kSentinelId = 999;
void PlaceSentinel(CGameDataSetX& set, uint32_t now) { set.TextureRecords()[kSentinelId] = {kSentinelId, nullptr, now - 2, 1}; }

TEST_F(ProcessTest, IdleRecordsAreUnloadedByTheirKeepTimeOrTheirKindsLifetime) {
  Set().SetUnloadTimeouts(10000, 20000, 30000, 40000);  // the scene's stays 30000
  Set().SetCheckInterval(1000);
  const uint32_t wrapUse = 0xFFFFFF00;
  const UnloadRow rows[] = {
      {"texture at its lifetime", kDataObjTexture, 0, kNow - 30000, kNow, false, false},
      {"texture past its lifetime", kDataObjTexture, 0, kNow - 30001, kNow, false, true},
      {"keep 5000 goes before the kind's lifetime", kDataObjTexture, 5000, kNow - 5001, kNow, false, true},
      {"keep 5000 at 5000", kDataObjTexture, 5000, kNow - 5000, kNow, false, false},
      {"keep all ones never goes", kDataObjTexture, kKeepForever, kNow - 0x7FFFFFFF, kNow, false, false},
      {"effect at its lifetime", kDataObjEffect, 0, kNow - 40000, kNow, false, false},
      {"effect past its lifetime", kDataObjEffect, 0, kNow - 40001, kNow, false, true},
      {"mesh past its lifetime", kDataObjMesh, 0, kNow - 10001, kNow, false, true},
      {"mesh at its lifetime", kDataObjMesh, 0, kNow - 10000, kNow, false, false},
      {"mesh keep all ones", kDataObjMesh, kKeepForever, kNow - 0x7FFFFFFF, kNow, false, false},
      {"scene keeps the default lifetime", kDataObjScene, 0, kNow - 30000, kNow, false, false},
      {"scene past the default lifetime", kDataObjScene, 0, kNow - 30001, kNow, false, true},
      {"motion past its lifetime", kDataObjMotion, 0, kNow - 20001, kNow, false, true},
      {"motion in use stays", kDataObjMotion, 0, kNow - 20001, kNow, true, false},
      {"motion keep 5000", kDataObjMotion, 5000, kNow - 5001, kNow, false, true},
      {"animation past its keep", kDataObjAni, 5000, kNow - 5001, kNow, false, true},
      {"animation at its keep", kDataObjAni, 5000, kNow - 5000, kNow, false, false},
      {"animation in use stays", kDataObjAni, 5000, kNow - 5001, kNow, true, false},
      {"animation keep all ones", kDataObjAni, kKeepForever, kNow - 0x7FFFFFFF, kNow, false, false},
      // Near the clock's wrap: used at 0xFFFFFF00 and checked a moment later
      // (before the wrap), the sum last use + lifetime has wrapped already.
      {"texture just used before the wrap", kDataObjTexture, 0, wrapUse, wrapUse + 0x10, false, false},
      {"texture keep 5000 just used before the wrap", kDataObjTexture, 5000, wrapUse, wrapUse + 0x10, false, false},
      {"mesh just used before the wrap", kDataObjMesh, 0, wrapUse, wrapUse + 0x10, false, false},
      {"motion just used before the wrap", kDataObjMotion, 0, wrapUse, wrapUse + 0x10, false, false},
      {"animation just used before the wrap", kDataObjAni, 5000, wrapUse, wrapUse + 0x10, false, false},
      {"texture used before the wrap, past its lifetime after it", kDataObjTexture, 0, wrapUse, wrapUse + 30001,
       false, true},
      {"texture used before the wrap, within its lifetime after it", kDataObjTexture, 0, wrapUse, wrapUse + 30000,
       false, false},
  };
  for (const UnloadRow& row : rows) {
    SCOPED_TRACE(row.what);
    const uint32_t id = 100 + static_cast<uint32_t>(&row - rows);
    PrimeCheckFor(row.checkAt);
    void* object = PlaceRow(Set(), row, id);
    ASSERT_NE(object, nullptr);
    if (row.inUse) {
      ASSERT_TRUE(LumiskTest_SetInUse(object, true));
    }
    PlaceSentinel(Set(), row.checkAt);
    LumiskTest_SetTime(row.checkAt);
    Set().Process();
    ASSERT_EQ(Set().TextureRecords().count(kSentinelId), 0u) << "the check did not run";
    EXPECT_EQ(RowPresent(Set(), row.kind, id), !row.goes);
    // A removed record released its object (a mesh its default motion too).
    EXPECT_EQ(LumiskTest_LiveObjects(row.kind), row.goes ? 0 : 1);
    if (row.kind == kDataObjMesh) {
      EXPECT_EQ(LumiskTest_LiveObjects(kDataObjMotion), row.goes ? 0 : 1);
    }
    if (row.inUse) LumiskTest_SetInUse(object, false);
    DropEverything(Set());
  }
}

TEST_F(ProcessTest, UnloadingAMotionTheMapsDoNotKnowNamesPathOne) {
  Set().SetCheckInterval(1000);
  PrimeCheckFor(kNow);
  C3DMotion* unknown = MotionCreate("run.mot", false);
  ASSERT_NE(unknown, nullptr);
  Set().MotionRecords()[kMotionPart][5] = {5, 0, unknown, kNow - 40000, 0};
  LumiskTest_SetTime(kNow);
  LumiskTest_ClearLog();
  Set().Process();
  EXPECT_EQ(Set().MotionRecords()[kMotionPart].count(5), 0u);
  char expected[160];
  snprintf(expected, sizeof expected, "Fail to find C3DMotion: %X in m_mapResMotionNameDB when Release from path 1!\n",
           static_cast<unsigned>(reinterpret_cast<uintptr_t>(unknown)));
  EXPECT_EQ(LogText(dataset_testing::kLogMsg), expected);
  unknown->Release();
}

TEST_F(ProcessTest, TheCheckRunsAtMostOncePerIntervalOfTheProcess) {
  Set().SetCheckInterval(30000);
  PrimeCheckFor(kNow);
  PlaceSentinel(Set(), kNow);
  LumiskTest_SetTime(kNow);
  Set().Process();
  ASSERT_EQ(Set().TextureRecords().count(kSentinelId), 0u);
  // The last check ran at kNow; a record due at once waits for the next.
  PlaceSentinel(Set(), kNow);
  LumiskTest_SetTime(kNow + 30000);
  Set().Process();
  EXPECT_EQ(Set().TextureRecords().count(kSentinelId), 1u);
  // The last check time belongs to the process, not to one data set: one
  // made later goes on from it.
  Set().Release();
  {
    TempDataSet second;
    second.Write("ini/package.ini", "");
    ASSERT_TRUE(second.set.InitLoadThreads(second.root.Narrow().c_str(), 0, nullptr));
    PlaceSentinel(second.set, kNow);
    second.set.Process();
    EXPECT_EQ(second.set.TextureRecords().count(kSentinelId), 1u);
    LumiskTest_SetTime(kNow + 30001);
    second.set.Process();
    EXPECT_EQ(second.set.TextureRecords().count(kSentinelId), 0u);
  }
  dataset::g_pGameDataSet = &Set();
}

TEST_F(ProcessTest, NoCheckRunsWhileEitherDataThreadIsBusy) {
  Set().SetCheckInterval(30000);
  struct Row {
    const char* what;
    const char* heldFile;
    std::function<void(CGameDataSetX&)> start;  // queues a job that loads heldFile
  } const rows[] = {
      {"first thread", "tex21.dds",
       [](CGameDataSetX& s) { s.AppendPendingJob(new CCorvathObj(21, kDataObjTexture, nullptr, 2)); }},
      {"second thread", "anims.txt", [](CGameDataSetX& s) { s.QueryAni("anims.txt", "walk", 2, 0); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    PrimeCheckFor(kNow);
    LumiskTest_HoldCreation(row.heldFile);
    row.start(Set());
    Set().Process();
    ASSERT_TRUE(LumiskTest_WaitHeld(row.heldFile, kWaitMs));
    // However long ago the last check was, none runs while the thread works.
    PlaceSentinel(Set(), kNow);
    for (uint32_t frame = 1; frame <= 5; ++frame) {
      LumiskTest_SetTime(kNow + frame * 100000);
      Set().Process();
      EXPECT_EQ(Set().TextureRecords().count(kSentinelId), 1u);
    }
    LumiskTest_OpenGate(row.heldFile);
    EXPECT_TRUE(WaitFor([&] { return Set().TextureRecords().count(kSentinelId) == 0; }, &Set()));
    DropEverything(Set());
  }
}

// ---- the pause ----

TEST_F(ProcessTest, APauseRunsUntilItsEndAlsoAcrossTheClocksWrap) {
  struct Row {
    const char* what;
    uint32_t pausedAt;
    uint32_t length;  // 0: no pause
    uint32_t processAt;
    bool paused;
  } const rows[] = {
      {"no pause near the wrap", 0, 0, 0xFFFFFF10, false},
      {"before its end", kNow, 500, kNow + 499, true},
      {"at its end", kNow, 500, kNow + 500, false},
      {"end past the wrap, before the wrap", 0xFFFFFF00, 0x200, 0xFFFFFF10, true},
      {"end past the wrap, after the wrap", 0xFFFFFF00, 0x200, 0x50, true},
      {"end past the wrap, after its end", 0xFFFFFF00, 0x200, 0x101, false},
      {"all ones has no end", kNow, kKeepForever, kNow + 0x7FFFFFFF, true},
      {"all ones after the wrap", kNow, kKeepForever, kNow - 1, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A fresh data set each time: the paused flag starts clear.
    Set().Release();
    TempDataSet fresh;
    fresh.Write("ini/package.ini", "");
    ASSERT_TRUE(fresh.set.InitLoadThreads(fresh.root.Narrow().c_str(), 0, nullptr));
    if (row.length != 0) {
      LumiskTest_SetTime(row.pausedAt);
      fresh.set.PauseLoadThreads(row.length);
    }
    LumiskTest_SetTime(row.processAt);
    fresh.set.Process();
    EXPECT_EQ(fresh.set.IsPaused(), row.paused);
  }
  dataset::g_pGameDataSet = &Set();
}

TEST_F(ProcessTest, AnEndedPauseDoesNotComeBackWhenTheClockWraps) {
  LumiskTest_SetTime(0x10);
  Set().PauseLoadThreads(0x100);
  LumiskTest_SetTime(0x200);
  Set().Process();
  EXPECT_FALSE(Set().IsPaused());
  LumiskTest_SetTime(0x90000000);  // the end lies "after" now again in signed distance
  Set().Process();
  EXPECT_FALSE(Set().IsPaused());
}

}  // namespace
