// A second start-up over a replaced data base, and data bases that fail to
// open: after the second Init every lookup answers from the new data base
// alone (no record points into a table the re-reading freed, no list holds
// the first reading too), while what the earlier lookups returned stays
// readable until Release or Reload; Init on a running data set lets the
// jobs reading the tables finish first, but neither the jobs queued behind
// them nor a job waiting for its download, and the game's callbacks inside
// its wait, or inside a frame (the package sink too, told of one of two
// packages that came back at once), may wait for the data threads or end
// them; a pack that failed to open leaves nothing behind that a later
// reading could take for its own.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "NetResControlImpl.h"
#include "base/text.h"
#include "holding_request_queue.h"
#include "net_res_test_support.h"
#include "temp_data_set.h"

using dataset_testing::DataSetCase;
using dataset_testing::FixtureFolder;
using dataset_testing::kPackage;
using dataset_testing::TempDataSet;

namespace {

// Makes a fixture data base (reinit/<name>: ini/q7.wdb, ini/package.ini) the
// one of the main folder, replacing what was there.
void PlaceDataBase(const testfs::TempFolder& main, const char* name) {
  const std::string reinit = std::string("reinit/") + name;
  testfs::CopyTree(base::NarrowToWide(FixtureFolder(reinit.c_str()), CP_ACP), main.Wide());
}

// One of the data bases of reinit/ as written by make_dataset_fixtures.py.
// Materials are named matNN with power NN + 1; a part's material index at or
// past the count names the first material.
struct ObjectParts {
  uint32_t id;
  std::vector<unsigned> materials;  // material index of each part
};
struct DataBase {
  const char* name;
  unsigned materials;
  std::vector<std::string> emotions;
  std::vector<std::pair<uint32_t, std::string>> sounds;
  std::vector<std::pair<uint32_t, std::string>> meshes;
  std::vector<ObjectParts> bodyItems;  // role part Body's mesh table
  std::vector<ObjectParts> simpleEx;
};

const DataBase kThree = {"three",
                         3,
                         {"smile", "cry"},
                         {{41, "sound41.wav"}, {100, "sound100.wav"}},
                         {{1, "mesh1.q7m"}, {2, "mesh2.q7m"}, {3, "mesh3.q7m"}},
                         {{7, {1, 2}}, {8, {0}}, {9, {39}}},
                         {{40, {1}}, {41, {2}}}};
const DataBase kForty = {"forty",
                         40,
                         {"wave", "nod", "bow"},
                         {{41, "sound41b.wav"}, {42, "sound42.wav"}},
                         {{1, "mesh1b.q7m"}},
                         {{7, {1, 2}}, {8, {5, 39}}},
                         {{40, {39}}}};

std::string MaterialName(const DataBase& base, unsigned index) {
  char name[8];
  std::snprintf(name, sizeof name, "mat%02u", index < base.materials ? index : 0);
  return name;
}

// Every part's material is the live record FindMaterial gives for its name,
// holding the new data base's values.
template <typename Record>
void ExpectPartsOf(dataset::CGameDataSetX& set, const DataBase& base, const ObjectParts& expected,
                   const Record* record) {
  SCOPED_TRACE("id " + std::to_string(expected.id));
  ASSERT_NE(record, nullptr);
  ASSERT_EQ(record->partCount, expected.materials.size());
  for (size_t p = 0; p < expected.materials.size(); ++p) {
    const std::string name = MaterialName(base, expected.materials[p]);
    gamedb::MaterialRecord* live = set.FindMaterial(name.c_str());
    ASSERT_NE(live, nullptr) << name;
    EXPECT_EQ(record->material[p], live) << "part " << p << ", " << name;
    EXPECT_EQ(live->power, static_cast<float>(std::stoi(name.substr(3)) + 1)) << name;
  }
}

// The ids of either data base: present as this one says, absent otherwise.
template <typename Item, typename Id>
std::set<uint32_t> IdsOf(const DataBase& a, const DataBase& b, std::vector<Item> DataBase::*list, Id id) {
  std::set<uint32_t> ids;
  for (const DataBase* base : {&a, &b}) {
    for (const Item& item : base->*list) ids.insert(id(item));
  }
  return ids;
}

void ExpectAnswersOf(dataset::CGameDataSetX& set, const DataBase& base, const DataBase& other) {
  SCOPED_TRACE(std::string("answers of ") + base.name);
  EXPECT_EQ(set.GetEmotionNameCount(), static_cast<int>(base.emotions.size()));
  for (size_t i = 0; i < base.emotions.size(); ++i) {
    const char* name = set.GetEmotionName(static_cast<int>(i));
    EXPECT_STREQ(name ? name : "(none)", base.emotions[i].c_str());
  }

  const auto textId = [](const std::pair<uint32_t, std::string>& item) { return item.first; };
  const auto textOf = [](const DataBase& b, std::vector<std::pair<uint32_t, std::string>> DataBase::*list,
                         uint32_t id) -> const char* {
    for (const auto& item : b.*list) {
      if (item.first == id) return item.second.c_str();
    }
    return nullptr;
  };
  for (uint32_t id : IdsOf(base, other, &DataBase::sounds, textId)) {
    const char* expected = textOf(base, &DataBase::sounds, id);
    const char* sound = set.GetSoundFileName(id);
    EXPECT_STREQ(sound ? sound : "(none)", expected ? expected : "(none)") << "sound " << id;
  }
  ASSERT_NE(set.Db().currentSet, nullptr);
  const gamedb::IdTextTable& meshes = set.Db().currentSet->meshes;
  for (uint32_t id : IdsOf(base, other, &DataBase::meshes, textId)) {
    const char* expected = textOf(base, &DataBase::meshes, id);
    const auto found = meshes.find(id);
    EXPECT_STREQ(found == meshes.end() ? "(none)" : found->second, expected ? expected : "(none)") << "mesh " << id;
  }

  const auto partsId = [](const ObjectParts& item) { return item.id; };
  const auto partsOf = [](const DataBase& b, std::vector<ObjectParts> DataBase::*list, uint32_t id) {
    for (const ObjectParts& item : b.*list) {
      if (item.id == id) return &item;
    }
    return static_cast<const ObjectParts*>(nullptr);
  };
  for (uint32_t id : IdsOf(base, other, &DataBase::bodyItems, partsId)) {
    const ObjectParts* expected = partsOf(base, &DataBase::bodyItems, id);
    const gamedb::MeshPartRecord* item = set.FindRolePartItem("Body", id);
    if (expected) {
      ExpectPartsOf(set, base, *expected, item);
    } else {
      EXPECT_EQ(item, nullptr) << "Body item " << id;
    }
  }
  for (uint32_t id : IdsOf(base, other, &DataBase::simpleEx, partsId)) {
    const ObjectParts* expected = partsOf(base, &DataBase::simpleEx, id);
    const gamedb::SimpleObjExRecord* object = set.FindSimpleObjEx(id);
    if (expected) {
      ExpectPartsOf(set, base, *expected, object);
    } else {
      EXPECT_EQ(object, nullptr) << "extended simple object " << id;
    }
  }
}

// The update case: the data base is replaced between two start-ups.
TEST(DataSetReinit, ASecondInitAnswersFromTheReplacedDataBaseAlone) {
  const struct {
    const char* name;
    const DataBase& first;
    const DataBase& second;
  } cases[] = {
      {"more materials, another emotion list, a changed sound table, fewer meshes", kThree, kForty},
      {"fewer materials, more meshes", kForty, kThree},
      {"the same data base again", kThree, kThree},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DataSetCase set;
    testfs::TempFolder main;
    PlaceDataBase(main, c.first.name);
    ASSERT_TRUE(set->Init(main.Narrow().c_str(), nullptr));
    ExpectAnswersOf(*set, c.first, c.second);
    PlaceDataBase(main, c.second.name);
    ASSERT_TRUE(set->Init(main.Narrow().c_str(), nullptr));
    ExpectAnswersOf(*set, c.second, c.first);
  }
}

// What the game kept from the lookups: each pointer with the bytes it read.
class HeldLookups {
 public:
  void Keep(const char* what, const void* at, size_t size) {
    EXPECT_NE(at, nullptr) << what;
    if (at) held_.push_back({what, at, std::string(static_cast<const char*>(at), size)});
  }
  void KeepText(const char* what, const char* text) { Keep(what, text, text ? std::strlen(text) + 1 : 0); }
  void ExpectUnchanged() const {
    for (const Held& h : held_) {
      EXPECT_EQ(std::memcmp(h.at, h.bytes.data(), h.bytes.size()), 0) << h.what << " reads other bytes now";
    }
  }

 private:
  struct Held {
    const char* what;
    const void* at;
    std::string bytes;
  };
  std::vector<Held> held_;
};

gamedb::EffectDescRecord AddedEffect(const char* name, uint32_t parts) {
  gamedb::EffectDescRecord record{};
  std::snprintf(record.name, sizeof record.name, "%s", name);
  record.partCount = parts;
  record.effectValue1 = 77;
  return record;
}

// The game keeps what the lookups return until Release or Reload: a second
// Init, of the same data base or a changed one, leaves every such pointer
// reading what it read (records' material pointers included). A description
// the game added stays the one found, unless the new tables hold one of its
// name ("Smoke" is only in forty).
TEST(DataSetReinit, WhatTheLookupsReturnedStaysReadableAcrossASecondInit) {
  const struct {
    const char* name;
    const char* second;
    bool newTablesHoldSmoke;
  } cases[] = {
      {"the same data base again", "three", false},
      {"a changed data base", "forty", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DataSetCase set;
    testfs::TempFolder main;
    PlaceDataBase(main, "three");
    ASSERT_TRUE(set->Init(main.Narrow().c_str(), nullptr));
    const gamedb::EffectDescRecord added = AddedEffect("Added", 4), smoke = AddedEffect("Smoke", 5);
    set->AddEffectDesc(&added);
    set->AddEffectDesc(&smoke);
    gamedb::EffectDescRecord* const addedAt = set->FindEffectDesc("Added");
    gamedb::EffectDescRecord* const smokeAt = set->FindEffectDesc("Smoke");

    HeldLookups held;
    held.KeepText("sound 41", set->GetSoundFileName(41));
    held.KeepText("Body's text 6", set->GetRolePartText("Body", 6, 0));
    held.KeepText("emotion 0", set->GetEmotionName(0));
    const char* rolePart = nullptr;
    set->GetRolePartNames(&rolePart, 1);
    held.KeepText("role-part name", rolePart);
    held.Keep("simple object 5", set->FindSimpleObj(5), sizeof(gamedb::SimpleObjRecord));
    const gamedb::SimpleObjExRecord* simpleEx = set->FindSimpleObjEx(40);
    held.Keep("extended simple object 40", simpleEx, sizeof(gamedb::SimpleObjExRecord));
    held.Keep("its material", simpleEx ? simpleEx->material[0] : nullptr, sizeof(gamedb::MaterialRecord));
    const gamedb::MeshPartRecord* item = set->FindRolePartItem("Body", 7);
    held.Keep("Body item 7", item, sizeof(gamedb::MeshPartRecord));
    held.Keep("its material", item ? item->material[0] : nullptr, sizeof(gamedb::MaterialRecord));
    held.Keep("material mat01", set->FindMaterial("mat01"), sizeof(gamedb::MaterialRecord));
    held.Keep("effect Fire", set->FindEffectDesc("Fire"), sizeof(gamedb::EffectDescRecord));
    held.Keep("effect Fire as a number", reinterpret_cast<const void*>(set->GetEffectDesc("Fire")),
              sizeof(gamedb::EffectDescRecord));
    held.Keep("added effect Added", addedAt, sizeof(gamedb::EffectDescRecord));
    held.Keep("added effect Smoke", smokeAt, sizeof(gamedb::EffectDescRecord));

    PlaceDataBase(main, c.second);
    ASSERT_TRUE(set->Init(main.Narrow().c_str(), nullptr));
    held.ExpectUnchanged();
    EXPECT_EQ(set->FindEffectDesc("Added"), addedAt);
    const gamedb::EffectDescRecord* smokeNow = set->FindEffectDesc("Smoke");
    ASSERT_NE(smokeNow, nullptr);
    if (c.newTablesHoldSmoke) {
      EXPECT_EQ(smokeNow->partCount, 3u);
    } else {
      EXPECT_EQ(smokeNow, smokeAt);
    }
  }
}

// A job on a data thread reads the tables Init replaces: Init waits until
// it has finished (the creation is let go from the network core's update
// inside Init's wait, the frame's work that goes on meanwhile).
TEST(DataSetReinit, InitWaitsForAJobReadingTheTables) {
  TempDataSet data;
  dataset::CGameDataSetX& s = data.set;
  PlaceDataBase(data.root, "three");
  ASSERT_TRUE(s.Init(data.root.Narrow().c_str(), nullptr));
  data.Write("tex21.dds", "bytes");
  LumiskTest_HoldCreation("tex21.dds");
  s.SetNetResControl(&data.control);
  ASSERT_EQ(s.QueryTexture(21, 2, 0), nullptr);
  s.Process();  // the job goes to the first data thread
  ASSERT_TRUE(LumiskTest_WaitHeld("tex21.dds", testtime::Scaled(20000)));

  const int texturesBefore = LumiskTest_LiveObjects(kDataObjTexture);
  const int updatesBefore = data.control.updates;
  data.control.onUpdate = [&] {
    if (data.control.updates == updatesBefore + 2) LumiskTest_OpenGate("tex21.dds");
  };
  EXPECT_TRUE(s.Init(data.root.Narrow().c_str(), nullptr));
  EXPECT_EQ(LumiskTest_LiveObjects(kDataObjTexture), texturesBefore + 1)
      << "Init returned while the job was creating its texture";
  data.control.onUpdate = nullptr;
  LumiskTest_OpenGate("tex21.dds");
  s.SetNetResControl(nullptr);
}

// Long queues of cheap jobs, handed to both data threads by one frame, read
// the tables back to back: Init waits for the jobs reading when it asks, the
// later ones wait behind it, so Init takes about one job and one poll of its
// wait longer than with idle threads, far less than the queues take.
TEST(DataSetReinit, QueuesOfJobsDoNotKeepInitOut) {
  TempDataSet data;
  dataset::CGameDataSetX& s = data.set;
  PlaceDataBase(data.root, "three");
  const std::string main = data.root.Narrow();
  ASSERT_TRUE(s.Init(main.c_str(), nullptr));
  DWORD start = GetTickCount();
  ASSERT_TRUE(s.Init(main.c_str(), nullptr));
  const DWORD idleInit = GetTickCount() - start;

  // Textures the tables do not name and animations of a missing file: each
  // job looks its files up and logs them missing.
  constexpr uint32_t kJobs = 5000, kFirstId = 100000;
  for (uint32_t n = 0; n < kJobs; ++n) {
    ASSERT_EQ(s.QueryTexture(kFirstId + n, 2, 0), nullptr);
    ASSERT_EQ(s.QueryAni("missing.ani", ("a" + std::to_string(n)).c_str(), 2, 0), nullptr);
  }
  const DWORD queued = GetTickCount();
  s.Process();  // the textures go to the first data thread, the animations to the second
  const DWORD bound = testtime::Scaled(60000);
  const auto both = [&s](auto state) { return state(s.DataThread(0)) && state(s.DataThread(1)); };
  const auto running = [](ICorvathThread* thread) { return thread->HasFinishedJobs(); };
  const auto idle = [](ICorvathThread* thread) { return thread->IsIdle(); };
  while (!both(running) && GetTickCount() - queued < bound) Sleep(0);
  ASSERT_TRUE(both(running)) << "the data threads did not start on the queues";

  start = GetTickCount();
  EXPECT_TRUE(s.Init(main.c_str(), nullptr));
  const DWORD took = GetTickCount() - start;
  while (!both(idle) && GetTickCount() - queued < bound) Sleep(1);
  ASSERT_TRUE(both(idle));
  const DWORD queuesTook = GetTickCount() - queued;
  EXPECT_LT(took, idleInit + 100) << "Init waited for the queues: " << idleInit << " ms with idle threads, "
                                  << queuesTook << " ms for the queues";
}

// A job waiting for its package reads the tables only once it is prepared:
// Init does not wait for the download (the package never comes while Init
// runs), and the job still loads once its package is there.
TEST(DataSetReinit, InitDoesNotWaitForADownload) {
  TempDataSet data;
  dataset::CGameDataSetX& s = data.set;
  PlaceDataBase(data.root, "three");
  ASSERT_TRUE(s.Init(data.root.Narrow().c_str(), nullptr));
  ASSERT_NO_FATAL_FAILURE(data.QueryTextureUntilItWaits(21, "tex21.dds"));

  PlaceDataBase(data.root, "forty");
  DWORD took = 0;
  const bool rescued = dataset_testing::EndTheDownloadIfItHangs(data.control, [&] {
    const DWORD start = GetTickCount();
    EXPECT_TRUE(s.Init(data.root.Narrow().c_str(), nullptr));
    took = GetTickCount() - start;
  });
  EXPECT_FALSE(rescued) << "Init returned only after the test ended the download";
  EXPECT_LT(took, 1000u) << "Init waited for the download";
  EXPECT_EQ(s.GetEmotionNameCount(), 3);  // the new data base was read

  data.Write("tex21.dds", "bytes");
  data.control.CompletePackage(kPackage);
  const DWORD bound = testtime::Scaled(20000);
  for (const DWORD since = GetTickCount(); GetTickCount() - since < bound; Sleep(1)) {
    s.Process();
    if (s.TextureRecords().count(21) && s.TextureRecords().at(21).object) break;
  }
  ASSERT_EQ(s.TextureRecords().count(21), 1u);
  EXPECT_NE(s.TextureRecords().at(21).object, nullptr);
  s.SetNetResControl(nullptr);
}

// A job of the game client's own kind that does nothing but run the test's
// hook in its LoadFinish and note how it ended. Owned by the test.
class GameJob final : public IDataObj {
 public:
  explicit GameJob(uint32_t exigence = 2) : exigence_(exigence) {}
  uint32_t GetType() override { return 7; }
  int64_t GetID() override { return 77; }
  void Load(bool) override {}
  uint32_t GetExigence() override { return exigence_; }
  void CorvathRelease() override { released = true; }
  void LoadFinish() override {
    finished = true;
    if (onFinish) onFinish();
  }
  bool Prepared() override { return true; }
  bool PopNetResReqDesc(tagNetResReqDesc&) override { return false; }

  std::function<void()> onFinish;
  bool finished = false;  // its LoadFinish ran
  bool released = false;  // the data set gave it back unfinished

 private:
  const uint32_t exigence_;
};

// Calls the game's code makes from a callback that may wait for the data
// threads (a query at once, Reload, Init again, Release) or end them
// (Release).
const struct {
  const char* name;
  bool (*act)(dataset::CGameDataSetX& s);  // true when the call did what it should
  bool releases;
} kCallbackActions[] = {
    {"queries a mesh at once", [](dataset::CGameDataSetX& s) { return s.QueryMesh(2, 1, 0) != nullptr; }, false},
    {"queries a mesh in the background", [](dataset::CGameDataSetX& s) { return s.QueryMesh(2, 2, 0) == nullptr; },
     false},
    {"reloads", [](dataset::CGameDataSetX& s) { return s.Reload(0, 0); }, false},
    {"initialises again",
     [](dataset::CGameDataSetX& s) {
       const std::string main = dataset::g_szMainFolder;  // Init writes the folder it is given there
       return s.Init(main.c_str(), nullptr);
     },
     false},
    {"releases the data set",
     [](dataset::CGameDataSetX& s) {
       s.Release();
       return s.DataThread(0) == nullptr;
     },
     true},
};

// The game's code runs inside Init's wait, which began while a job read the
// tables (its mesh creation held) with another behind it on the same data
// thread: a game job's LoadFinish, or the package sink told of a package as
// the network core runs. It lets the held job finish, so the one behind it
// reads the tables next, and then makes a call that may wait for the data
// threads: Init still returns, and the call does what it does outside Init.
TEST(DataSetReinit, InitReturnsWhenAGameCallbackWaitsForTheDataThreads) {
  enum Callback { kLoadFinish, kPackageSink };
  const DWORD bound = testtime::Scaled(20000);
  for (Callback callback : {kLoadFinish, kPackageSink}) {
    for (const auto& action : kCallbackActions) {
      const std::string row =
          std::string(callback == kLoadFinish ? "a game job's LoadFinish " : "the package sink ") + action.name;
      SCOPED_TRACE(row);
      GameJob job;  // outlives the data set, which may still hold it
      TempDataSet data;
      dataset::CGameDataSetX& s = data.set;
      PlaceDataBase(data.root, "three");
      const std::string main = data.root.Narrow();
      ASSERT_TRUE(s.Init(main.c_str(), nullptr));
      for (const char* file : {"mesh1.q7m", "mesh2.q7m", "mesh3.q7m"}) data.Write(file, "bytes");
      LumiskTest_HoldCreation("mesh1.q7m");
      s.SetNetResControl(&data.control);
      ASSERT_EQ(s.QueryMesh(1, 2, 0), nullptr);
      ASSERT_EQ(s.QueryMesh(3, 2, 0), nullptr);
      s.Process();  // both go to the first data thread
      ASSERT_TRUE(LumiskTest_WaitHeld("mesh1.q7m", bound));

      std::atomic<bool> acting{false};
      bool acted = false;
      const std::function<void()> act = [&] {
        if (acting.exchange(true)) return;  // once: Reload's wait runs the callbacks again
        // The reading job finishes; the one behind it then reads the tables.
        LumiskTest_OpenGate("mesh1.q7m");
        for (const DWORD since = GetTickCount(); !s.DataThread(0)->HasFinishedJobs() && GetTickCount() - since < bound;)
          Sleep(1);
        acted = action.act(s);
      };
      if (callback == kLoadFinish) {
        job.onFinish = act;
        ASSERT_EQ(s.DataThread(1)->AddJob(&job), nullptr);
        for (const DWORD since = GetTickCount(); !s.DataThread(1)->HasFinishedJobs() && GetTickCount() - since < bound;)
          Sleep(1);
        ASSERT_TRUE(s.DataThread(1)->HasFinishedJobs());
      } else {
        data.control.onUpdate = act;
      }
      bool initialised = false;
      dataset_testing::EndTheProgramIfItHangs(bound, ("Init while " + row).c_str(),
                                              [&] { initialised = s.Init(main.c_str(), nullptr); });
      LumiskTest_OpenGate("mesh1.q7m");  // the data set's end waits for the job
      data.control.onUpdate = nullptr;
      EXPECT_TRUE(initialised);
      EXPECT_TRUE(acting) << "the callback did not run inside Init's wait";
      EXPECT_TRUE(acted);
      s.SetNetResControl(nullptr);
    }
  }
}

// The same calls from a game job's LoadFinish in an ordinary frame, with a
// second game job behind it: the job finished on a data thread and is handed
// back, or it has exigence 1 and the frame hands it from the pending list to
// the first data thread, which returns it loaded at once. The frame's unload
// check is due (the settable clock is moved past its interval). The frame
// returns; the job behind finishes in later frames
// and a query in the background still loads, or, once released, the threads
// are gone and the job behind ended once.
TEST(DataSetReinit, AFrameReturnsWhenAGameJobsLoadFinishCallsTheDataSet) {
  enum Road { kHandedBack, kSubmitted };
  const DWORD bound = testtime::Scaled(20000);
  for (Road road : {kHandedBack, kSubmitted}) {
    for (const auto& action : kCallbackActions) {
      const std::string row = std::string(road == kHandedBack ? "a finished game job handed back "
                                                              : "a game job handed to a data thread at once ") +
                              action.name;
      SCOPED_TRACE(row);
      GameJob job(road == kHandedBack ? 2 : 1), behind;  // outlive the data set, which may still hold them
      TempDataSet data;
      dataset::CGameDataSetX& s = data.set;
      PlaceDataBase(data.root, "three");
      ASSERT_TRUE(s.Init(data.root.Narrow().c_str(), nullptr));
      for (const char* file : {"mesh1.q7m", "mesh2.q7m", "mesh3.q7m"}) data.Write(file, "bytes");

      bool acted = false;
      job.onFinish = [&] { acted = action.act(s); };
      if (road == kHandedBack) {
        ICorvathThread* thread = s.DataThread(1);
        ASSERT_EQ(thread->AddJob(&job), nullptr);
        ASSERT_EQ(thread->AddJob(&behind), nullptr);
        for (const DWORD since = GetTickCount();
             !(thread->IsIdle() && thread->HasFinishedJobs()) && GetTickCount() - since < bound;)
          Sleep(1);
        ASSERT_TRUE(thread->IsIdle() && thread->HasFinishedJobs());
      } else {
        s.AppendPendingJob(&job);
        s.AppendPendingJob(&behind);
      }
      LumiskTest_AdvanceTime(s.CheckInterval() + 1);
      dataset_testing::EndTheProgramIfItHangs(bound, ("the frame where " + row).c_str(), [&] { s.Process(); });
      EXPECT_TRUE(job.finished);
      EXPECT_TRUE(acted);

      if (action.releases) {
        EXPECT_EQ(s.DataThread(1), nullptr);
        // Release hands back what finished and gives back what did not.
        EXPECT_NE(behind.finished, behind.released) << "the job behind ended neither or both ways";
        continue;
      }
      s.QueryMesh(3, 2, 0);
      for (const DWORD since = GetTickCount();
           !(behind.finished && s.QueryMesh(3, 2, 0)) && GetTickCount() - since < bound; Sleep(1))
        s.Process();
      EXPECT_TRUE(behind.finished) << "the job behind never finished";
      EXPECT_NE(s.QueryMesh(3, 2, 0), nullptr) << "a query in the background did not load";
    }
  }
}

// The game's package sink: makes the row's call once, when told of the
// first package, and notes every package it is told of.
class ActingPackageSink final : public IQ7NetResPackageSink {
 public:
  void OnPackageDone(void*, void*, int, int msg, int, int) override {
    told.push_back(msg);
    if (act && !acting) {
      acting = true;  // once: Reload's wait runs the core again
      act();
    }
  }
  std::function<void()> act;
  std::vector<int> told;  // the packages' Msg values, in the order told
  bool acting = false;
};

dataset_testing::HoldingRequestQueue* g_controlQueue = nullptr;
IQ7NetResDown* ControlQueue() { return g_controlQueue; }

// The same calls from the package sink in an ordinary frame whose core
// update pops two packages at once, each awaited by a job of its own on the
// first data thread: the sink, told of the first, may wait for the data
// threads while the job of the second is still to be released. The frame
// returns and both jobs load, or, once released, the threads are gone.
TEST(DataSetReinit, AFrameReturnsWhenThePackageSinkCallsTheDataSet) {
  const DWORD bound = testtime::Scaled(20000);
  for (const auto& action : kCallbackActions) {
    const std::string row = std::string("the package sink ") + action.name;
    SCOPED_TRACE(row);
    dataset_testing::HoldingRequestQueue queue;
    g_controlQueue = &queue;
    netres_test::RecordingLog log;
    ActingPackageSink sink;
    CNetResControlImpl control(ControlQueue, &log);  // outlives the data set: its jobs cancel through it
    TempDataSet data;
    dataset::CGameDataSetX& s = data.set;
    PlaceDataBase(data.root, "three");
    const std::string main = data.root.Narrow();
    ASSERT_TRUE(s.Init(main.c_str(), nullptr));
    data.Write("mesh2.q7m", "bytes");
    data.Write("category.xml", "<Root Server=\"game\" Port=\"80\"><Deque Id=\"1\" Ref=\"detail.xml\"/></Root>");
    data.Write("detail.xml",
               "<Deque><Pack URL=\"one.7z\" Event=\"1\" Msg=\"1\" Bin=\"one.bin\"/>"
               "<Pack URL=\"three.7z\" Event=\"1\" Msg=\"3\" Bin=\"three.bin\"/></Deque>");
    data.Write("one.bin", netres_test::HashBin(1, {dataset::HashResName("mesh1.q7m")}));
    data.Write("three.bin", netres_test::HashBin(1, {dataset::HashResName("mesh3.q7m")}));
    ASSERT_TRUE(control.Init(main.c_str(), "category.xml", nullptr, &sink, nullptr, nullptr));
    s.SetNetResControl(&control);
    ASSERT_EQ(s.QueryMesh(1, 2, 0), nullptr);
    ASSERT_EQ(s.QueryMesh(3, 2, 0), nullptr);
    for (const DWORD since = GetTickCount(); queue.HeldCount() < 2 && GetTickCount() - since < bound; Sleep(1))
      s.Process();
    ASSERT_EQ(queue.HeldCount(), 2u) << "the two jobs did not both wait for their packages";
    data.Write("mesh1.q7m", "bytes");
    data.Write("mesh3.q7m", "bytes");
    queue.HandBackAll(kNetResDone);

    bool acted = false;
    sink.act = [&] { acted = action.act(s); };
    dataset_testing::EndTheProgramIfItHangs(bound, ("the frame where " + row).c_str(), [&] { s.Process(); });
    EXPECT_EQ(sink.told, (std::vector<int>{1, 3}));
    EXPECT_TRUE(acted);
    if (action.releases) {
      EXPECT_EQ(s.DataThread(0), nullptr);
    } else {
      for (const DWORD since = GetTickCount();
           !(s.QueryMesh(1, 2, 0) && s.QueryMesh(3, 2, 0)) && GetTickCount() - since < bound; Sleep(1))
        s.Process();
      EXPECT_NE(s.QueryMesh(1, 2, 0), nullptr) << "the first package's job did not load";
      EXPECT_NE(s.QueryMesh(3, 2, 0), nullptr) << "the second package's job did not load";
    }
    s.SetNetResControl(nullptr);
  }
}

// Each case ends with a successful Init of "nosound" (no sound table; its
// first file has the size of the broken packs' sound table at the same
// offset): sound 100, which only a broken pack held, must not be found.
TEST(DataSetReinit, APackThatFailedToOpenLeavesNothingBehind) {
  enum Kind { kPlace, kInit, kReload };
  struct Step {
    Kind kind;
    const char* what;  // kPlace: the data base; kInit: the patch folder (or null)
    bool result;
  };
  const struct {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"patch entry table cut in entry 1", {{kPlace, "nosound", true}, {kInit, "reinit/cut1", true}}},
      {"patch entry table cut in entry 2", {{kPlace, "nosound", true}, {kInit, "reinit/cut2", true}}},
      {"Init failing, then succeeding",
       {{kPlace, "cut2", true}, {kInit, nullptr, false}, {kPlace, "nosound", true}, {kInit, nullptr, true}}},
      {"Reload failing",
       {{kPlace, "nosound", true},
        {kInit, nullptr, true},
        {kPlace, "cut1", true},
        {kReload, nullptr, false},
        {kPlace, "nosound", true},
        {kInit, nullptr, true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DataSetCase set;
    testfs::TempFolder main;
    for (const Step& step : c.steps) {
      switch (step.kind) {
        case kPlace: PlaceDataBase(main, step.what); break;
        case kInit: {
          const std::string patch = step.what ? FixtureFolder(step.what) : std::string();
          EXPECT_EQ(set->Init(main.Narrow().c_str(), step.what ? patch.c_str() : nullptr), step.result);
          break;
        }
        case kReload: EXPECT_EQ(set->Reload(0, 0x20), step.result); break;
      }
    }
    const char* sound = set->GetSoundFileName(100);
    EXPECT_STREQ(sound ? sound : "(none)", "(none)");
    EXPECT_NE(set->FindRolePartItem("Body", 7), nullptr);  // the last Init read its data base
    EXPECT_FALSE(gamedb::CGameDBPack::GetInstance().IsOpen());
  }
}

}  // namespace
