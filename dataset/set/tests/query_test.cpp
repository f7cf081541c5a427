// Queries and records over a data set with its two data threads: what a query
// returns, the jobs it makes and the keep time it leaves, by kind, first
// exigence, pause, immediate lists and the record already there; the release
// operations; the emotion icons; the download prefetch; QueryAni's wait.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <functional>
#include <memory>
#include <thread>

#include "dataset/load_job.h"
#include "dataset/res_hash.h"
#include "lumisk.h"
#include "support/temp_data_set.h"
#include "time_factor.h"

namespace {

using dataset_testing::kPackage;
using dataset_testing::LogText;
using dataset_testing::TempDataSet;
using dataset_testing::WithoutLineNumbers;

// A fixture builds a real data set over a temporary folder, and a set of tests checks how queries
// fill records and queue jobs on the set's two data threads. SetUp calls Fresh, which writes the
// data files and fills the tables. Query maps a Kind to one query call with fixed ids. Record
// reads the same kind's record back as a RecordView. Table-driven tests call Fresh again for each
// row, so records, jobs and the paused state never carry over between rows. TearDown releases the
// set and checks that no created objects are still alive.
enum class Kind { kMesh, kTexture, kEffect, kScene, kMotion, kAni };
// Indexed by static_cast<int>(Kind), so the order must match the enum.
const char* const kKindNames[] = {"mesh", "texture", "effect", "scene", "motion", "ani"};
// High word 1 and low word 6, so the id only fits in 64 bits; MakeImmediate has to cast it to
// int64_t for the immediate list.
constexpr uint64_t kMotionId = uint64_t(1) << 32 | 6;

// A view of one kind's record of the test's id.
struct RecordView {
  // False when the kind's map has no entry for the id; the other fields are then zero.
  bool present;
  // Filled in by Record, because ViewOf cannot know each record type's object field.
  bool hasObject;
  uint32_t keep;
  uint32_t lastUse;
};

class QueryTest : public ::testing::Test {
 protected:
  void SetUp() override { Fresh(); }
  // A new data set over a new folder: data threads up, files written, tables
  // entered (the paused flag only changes in Process, so every row gets its own).
  void Fresh() {
    // On the first call data_ is empty, so nothing is released; afterwards the old set is released
    // before its folder object is destroyed.
    if (data_) data_->set.Release();
    // The reset comes first, so the old TempDataSet is gone before the new one is made.
    data_.reset();
    data_.reset(new TempDataSet());
    TempDataSet& d = *data_;
    d.Write("ini/package.ini", "");
    for (const char* file : {"mesh1.q7m", "tex21.dds", "fx11.q7e", "scene31.q7s", "body_walk.q7a", "a.q7a"})
      d.Write(file, "bytes");
    // Query(Kind::kAni) asks for "walk" in this table, which points at a.q7a.
    d.Write("ini/anims.txt", "walk=a.q7a\r\n");
    // Only ICON2 is listed, so an emotion index whose remainder is 2 loads and any other remainder
    // finds nothing.
    d.Write("ani/EmotionIco.ani", "ICON2=a.q7a\r\n");
    ASSERT_TRUE(d.set.InitLoadThreads(d.root.Narrow().c_str(), 0, nullptr));
    gamedb::GameDB& db = d.set.Db();
    // Meshes, textures and effects belong to the current name set, while scenes sit on the
    // database itself.
    db.currentSet = &db.nameSets[0];
    // Ids 1 and 3 name the same file for the sharing test; id 2 names a file that is never
    // written.
    db.currentSet->meshes = {{1, "mesh1.q7m"}, {2, "mesh2.q7m"}, {3, "mesh1.q7m"}};
    db.currentSet->textures = {{21, "tex21.dds"}};
    db.currentSet->effects = {{11, "fx11.q7e"}};
    db.scenes = {{31, "scene31.q7s"}};
    d.AddRolePart("Body", {{kMotionId, "body_walk.q7a"}});
    // Setup messages are cleared, so LogText in a test sees only that test's own output.
    LumiskTest_ClearLog();
  }
  void TearDown() override {
    data_->set.Release();
    // Release runs first, then every object kind from kDataObjTexture through kDataObjScene must
    // have no live objects; a leak from any test fails here.
    for (uint32_t kind = kDataObjTexture; kind <= kDataObjScene; ++kind)
      EXPECT_EQ(LumiskTest_LiveObjects(kind), 0) << kind;
  }

  // Each kind uses one fixed id or name that matches the tables from Fresh; the result is untyped,
  // so callers compare only against null.
  void* Query(Kind kind, uint32_t exigence, uint32_t keep) {
    dataset::CGameDataSetX& s = data_->set;
    switch (kind) {
      case Kind::kMesh: return s.QueryMesh(1, exigence, keep);
      case Kind::kTexture: return s.QueryTexture(21, exigence, keep);
      case Kind::kEffect: return s.QueryEffect(11, exigence, keep);
      case Kind::kScene: return s.QueryScene(31, exigence, keep);
      case Kind::kMotion: return s.QueryMotion("Body", kMotionId, exigence, keep);
      case Kind::kAni: return s.QueryAni("ini/anims.txt", "walk", exigence, keep);
    }
    return nullptr;
  }

  template <typename Map, typename Key>
  static RecordView ViewOf(Map& records, Key key) {
    // find is used rather than operator[], so looking at a record never creates one.
    auto it = records.find(key);
    if (it == records.end()) return {false, false, 0, 0};
    return {true, false, it->second.keep, it->second.lastUse};
  }

  RecordView Record(Kind kind) {
    dataset::CGameDataSetX& s = data_->set;
    RecordView v{};
    switch (kind) {
      case Kind::kMesh:
        v = ViewOf(s.MeshRecords(), 1u);
        // The && short-circuits, so operator[] runs only on an id that find already showed is
        // present and inserts nothing.
        v.hasObject = v.present && s.MeshRecords()[1].mesh;
        break;
      case Kind::kTexture:
        v = ViewOf(s.TextureRecords(), 21u);
        v.hasObject = v.present && s.TextureRecords()[21].object;
        break;
      case Kind::kEffect:
        v = ViewOf(s.EffectRecords(), 11u);
        v.hasObject = v.present && s.EffectRecords()[11].object;
        break;
      case Kind::kScene:
        v = ViewOf(s.SceneRecords(), 31u);
        v.hasObject = v.present && s.SceneRecords()[31].object;
        break;
      case Kind::kMotion:
        v = ViewOf(s.MotionRecords()["Body"], kMotionId);
        v.hasObject = v.present && s.MotionRecords()["Body"][kMotionId].motion;
        break;
      case Kind::kAni: {
        // Animation records are keyed by AniKey of the table file and the name.
        const uint32_t key = dataset::AniKey("ini/anims.txt", "walk");
        v = ViewOf(s.AniRecords(), key);
        v.hasObject = v.present && s.AniRecords()[key].ani;
        break;
      }
    }
    return v;
  }

  void MakeImmediate(Kind kind) {
    // Assigning a list replaces whatever list that key held before.
    auto& lists = data_->set.Db().immediateLists;
    switch (kind) {
      case Kind::kMesh: lists["mesh"] = {1}; break;
      case Kind::kTexture: lists["texture"] = {21}; break;
      case Kind::kEffect: lists["effect"] = {11}; break;
      case Kind::kScene: lists["scene"] = {31}; break;
      case Kind::kMotion: lists["Body"] = {static_cast<int64_t>(kMotionId)}; break;
      case Kind::kAni: break;  // animations are never in the lists
    }
  }

  // Counts the queued jobs of both threads; the table test uses the difference from before to
  // after one query.
  size_t PendingJobs() const { return data_->set.PendingJobs(0).size() + data_->set.PendingJobs(1).size(); }

  std::unique_ptr<TempDataSet> data_;
};

enum class Prior { kNone, kUnderWay, kLoaded };

TEST_F(QueryTest, ResultJobsAndKeepTimeByKindExigencePauseImmediateAndRecord) {
  // The prior query uses kFirstKeep and the tested query uses kKeep, so the keep value shows which
  // query set the keep time last.
  constexpr uint32_t kFirstKeep = 60000, kKeep = 5000;
  struct Row {
    Kind kind;
    Prior prior;  // made by a query of exigence 2 (under way) or 1 (loaded), keep 60000
    uint32_t exigence;
    bool paused;
    bool immediate;
    // Whether the tested query returns an object, and whether the record then holds one.
    bool object;
    size_t newJobs;
    uint32_t keep;
  } const rows[] = {
      // First queries.
      {Kind::kMesh, Prior::kNone, 0, false, false, false, 1, kKeep},
      {Kind::kMesh, Prior::kNone, 1, false, false, true, 0, kKeep},
      {Kind::kMesh, Prior::kNone, 2, false, false, false, 1, kKeep},
      {Kind::kMesh, Prior::kNone, 3, false, false, false, 1, kKeep},
      {Kind::kMesh, Prior::kNone, 2, true, false, true, 0, kKeep},
      {Kind::kMesh, Prior::kNone, 3, true, false, false, 1, kKeep},
      {Kind::kMesh, Prior::kNone, 0, false, true, true, 0, kKeep},
      {Kind::kMesh, Prior::kNone, 3, false, true, false, 1, kKeep},
      {Kind::kTexture, Prior::kNone, 0, false, true, true, 0, kKeep},
      {Kind::kTexture, Prior::kNone, 2, true, false, true, 0, kKeep},
      {Kind::kTexture, Prior::kNone, 3, true, true, false, 1, kKeep},
      {Kind::kEffect, Prior::kNone, 1, false, false, true, 0, kKeep},
      {Kind::kEffect, Prior::kNone, 3, false, true, false, 1, kKeep},
      {Kind::kScene, Prior::kNone, 0, false, true, true, 0, kKeep},
      {Kind::kScene, Prior::kNone, 2, false, false, false, 1, kKeep},
      {Kind::kMotion, Prior::kNone, 0, false, true, true, 0, kKeep},
      {Kind::kMotion, Prior::kNone, 1, false, false, true, 0, kKeep},
      {Kind::kMotion, Prior::kNone, 3, true, false, false, 1, kKeep},
      {Kind::kAni, Prior::kNone, 0, false, false, false, 1, kKeep},
      {Kind::kAni, Prior::kNone, 1, false, false, true, 0, kKeep},
      {Kind::kAni, Prior::kNone, 2, true, false, true, 0, kKeep},
      {Kind::kAni, Prior::kNone, 3, true, false, false, 1, kKeep},
      // A load under way: never a second job; exigence 1 (also by pause) leaves the keep time.
      {Kind::kMesh, Prior::kUnderWay, 1, false, false, false, 0, kFirstKeep},
      {Kind::kMesh, Prior::kUnderWay, 2, false, false, false, 0, kKeep},
      {Kind::kTexture, Prior::kUnderWay, 2, false, true, false, 0, kFirstKeep},
      {Kind::kTexture, Prior::kUnderWay, 3, true, false, false, 0, kFirstKeep},
      {Kind::kScene, Prior::kUnderWay, 0, false, false, false, 0, kFirstKeep},
      {Kind::kMotion, Prior::kUnderWay, 2, false, false, false, 0, kFirstKeep},
      {Kind::kAni, Prior::kUnderWay, 2, false, false, false, 0, kKeep},
      // Loaded: a mesh takes the new keep time, the others keep the larger, an animation the new.
      {Kind::kMesh, Prior::kLoaded, 2, false, false, true, 0, kKeep},
      {Kind::kTexture, Prior::kLoaded, 2, false, false, true, 0, kFirstKeep},
      {Kind::kEffect, Prior::kLoaded, 0, false, false, true, 0, kFirstKeep},
      {Kind::kScene, Prior::kLoaded, 1, true, false, true, 0, kFirstKeep},
      {Kind::kMotion, Prior::kLoaded, 1, false, false, true, 0, kFirstKeep},
      {Kind::kAni, Prior::kLoaded, 3, false, false, true, 0, kKeep},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << kKindNames[static_cast<int>(r.kind)] << " prior " << static_cast<int>(r.prior)
                                    << " exigence " << r.exigence << " paused " << r.paused << " immediate "
                                    << r.immediate);
    // A new set for each row, because the prior query, the immediate list and the pause would
    // otherwise affect later rows.
    Fresh();
    if (r.prior != Prior::kNone) {
      // Exigence 1 loads at once and returns the object; exigence 2 only queues a job and returns
      // null, which the ASSERT confirms.
      const void* first = Query(r.kind, r.prior == Prior::kLoaded ? 1 : 2, kFirstKeep);
      ASSERT_EQ(first != nullptr, r.prior == Prior::kLoaded);
    }
    // Set after the prior query, so only the tested query sees the immediate list or the pause.
    if (r.immediate) MakeImmediate(r.kind);
    if (r.paused) data_->set.PauseLoadThreads(kKeepForever);
    // Taken after the prior query, so its queued job is not counted against the row.
    const size_t jobsBefore = PendingJobs();
    const void* object = Query(r.kind, r.exigence, kKeep);
    EXPECT_EQ(object != nullptr, r.object);
    EXPECT_EQ(PendingJobs() - jobsBefore, r.newJobs);
    const RecordView v = Record(r.kind);
    ASSERT_TRUE(v.present);
    EXPECT_EQ(v.hasObject, r.object);
    EXPECT_EQ(v.keep, r.keep);
    // Animations wait for the second data thread, the others for the first.
    if (r.newJobs) {
      // Example: the first mesh row (exigence 0, no prior) starts with 0 jobs and expects thread 0
      // to hold exactly 1 afterwards.
      EXPECT_EQ(data_->set.PendingJobs(r.kind == Kind::kAni ? 1 : 0).size(), jobsBefore + r.newJobs);
    }
  }
}

TEST_F(QueryTest, AFailedCreationLeavesTheRecordEmptyWithoutNewJobs) {
  // Exigence 1 tries to create at once; the creation fails on the absent file and logs it.
  EXPECT_EQ(data_->set.QueryMesh(2, 1, 0), nullptr);  // mesh2.q7m is missing
  EXPECT_EQ(LogText(dataset_testing::kLogMsg), "create Mesh [mesh2.q7m] failed.\n");
  // Once creation has failed, later queries at exigence 1 or 2 neither retry nor queue a job.
  for (uint32_t exigence : {1u, 2u}) {
    EXPECT_EQ(data_->set.QueryMesh(2, exigence, 0), nullptr);
    EXPECT_EQ(PendingJobs(), 0u);
  }
  // The failed query still leaves a record, with a null mesh.
  ASSERT_EQ(data_->set.MeshRecords().count(2), 1u);
  EXPECT_EQ(data_->set.MeshRecords()[2].mesh, nullptr);
}

TEST_F(QueryTest, TwoMeshIdsOfOneFileShareTheMeshUntilBothRecordsAreGone) {
  dataset::CGameDataSetX& s = data_->set;
  C3DObj* first = s.QueryMesh(1, 1, 0);
  ASSERT_NE(first, nullptr);
  // Id 3 names the same file as id 1, so the query returns the same object pointer.
  EXPECT_EQ(s.QueryMesh(3, 1, 0), first);
  EXPECT_EQ(s.MeshRecords()[3].defaultMotion, s.MeshRecords()[1].defaultMotion);
  // Simple objects 7 and 8 name one mesh id each, with texture 21 beside mesh 3.
  auto simple = [](uint32_t id, uint32_t mesh, uint32_t texture) {
    // The record is value-initialised first and then assigned from the braced list.
    auto record = std::unique_ptr<gamedb::SimpleObjRecord>(new gamedb::SimpleObjRecord{});
    *record = gamedb::SimpleObjRecord{id, 1, {mesh}, {texture}};
    return record;
  };
  // Object 7 uses mesh 1 with texture 0; object 8 uses mesh 3 with texture 21.
  s.Db().simpleObjects[7] = simple(7, 1, 0);
  s.Db().simpleObjects[8] = simple(8, 3, 21);
  // Loads texture 21 so that releasing object 8 has a texture record to remove.
  ASSERT_NE(s.QueryTexture(21, 1, 0), nullptr);
  EXPECT_TRUE(s.ReleaseObjectParts(7));
  EXPECT_EQ(s.MeshRecords().count(1), 0u);
  // Record 1 is gone, but record 3 still holds the shared mesh, so one mesh object stays alive.
  EXPECT_EQ(LumiskTest_LiveObjects(kDataObjMesh), 1);
  EXPECT_TRUE(s.ReleaseObjectParts(8));
  EXPECT_TRUE(s.MeshRecords().empty());
  EXPECT_TRUE(s.TextureRecords().empty());
  // With both records gone, the shared mesh, its default motion and the texture are all freed.
  for (uint32_t kind : {kDataObjMesh, kDataObjMotion, kDataObjTexture}) EXPECT_EQ(LumiskTest_LiveObjects(kind), 0);
  // An object id missing from simpleObjects reports false.
  EXPECT_FALSE(s.ReleaseObjectParts(9));
}

TEST_F(QueryTest, ReleaseOperationsRemoveTheirRecordsAndFreeTheObjects) {
  dataset::CGameDataSetX& s = data_->set;
  // Effect Fire has one part that uses effect 11 and texture 21, the ids the kEffect and kTexture
  // queries load.
  s.Db().effects["Fire"].reset(new gamedb::EffectDescRecord{});
  gamedb::EffectDescRecord& fire = *s.Db().effects["Fire"];
  fire.partCount = 1;
  fire.effectObjectId[0] = 11;
  fire.textureId[0] = 21;
  // Body's mesh table maps item 4 to mesh 1; item 5 is never entered.
  s.Db().roleParts["Body"].meshTableFile = "role/Body.mesh";
  gamedb::MeshPartRecord item{};
  item.partCount = 1;
  item.meshId[0] = 1;
  s.Db().meshTables["role/Body.mesh"][4] = item;
  const AniFileName walk{"ini/anims.txt", "walk"};
  const AniFileName unknown{"ini/anims.txt", "jump"};
  const RolePartMotionId motion{"Body", kMotionId};
  const RolePartMotionId otherMotion{"Body", 99};
  const RolePartMotionId otherPart{"Arm", kMotionId};
  const RolePartItemId partItem{"Body", 4};
  const RolePartItemId noItem{"Body", 5};
  struct Case {
    const char* what;
    std::function<bool()> release;
    bool result;
    uint32_t freedKind;  // whose objects are all gone afterwards
  } const cases[] = {
      {"texture", [&] { return s.ReleaseTexture(21); }, true, kDataObjTexture},
      {"texture again", [&] { return s.ReleaseTexture(21); }, false, kDataObjTexture},
      {"scene", [&] { return s.ReleaseScene(31); }, true, kDataObjScene},
      {"scene again", [&] { return s.ReleaseScene(31); }, false, kDataObjScene},
      {"effect parts", [&] { return s.ReleaseEffectParts("Fire"); }, true, kDataObjEffect},
      {"unknown effect", [&] { return s.ReleaseEffectParts("Ice"); }, false, kDataObjEffect},
      {"null effect name", [&] { return s.ReleaseEffectParts(nullptr); }, false, kDataObjEffect},
      {"role-part item", [&] { return s.ReleaseRolePartItem(&partItem); }, true, kDataObjMesh},
      {"unknown role-part item", [&] { return s.ReleaseRolePartItem(&noItem); }, false, kDataObjMesh},
      {"motion of another id", [&] { return s.ReleaseMotion(&otherMotion); }, true, kDataObjScene},
      {"motion", [&] { return s.ReleaseMotion(&motion); }, true, kDataObjMotion},
      {"motion of an unqueried part", [&] { return s.ReleaseMotion(&otherPart); }, false, kDataObjMotion},
      {"animation", [&] { return s.ReleaseAni(&walk); }, true, kDataObjAni},
      {"animation without record", [&] { return s.ReleaseAni(&unknown); }, true, kDataObjAni},
      {"animation with empty name", [&] { const AniFileName e{"ini/anims.txt", ""}; return s.ReleaseAni(&e); }, false,
       kDataObjAni},
  };
  // Every kind is loaded at exigence 1 first, so each release has a record and an object to free.
  for (Kind kind : {Kind::kMesh, Kind::kTexture, Kind::kEffect, Kind::kScene, Kind::kMotion, Kind::kAni})
    ASSERT_NE(Query(kind, 1, 0), nullptr) << kKindNames[static_cast<int>(kind)];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.release(), c.result);
    // Checked after each case, so an object still held by a later record shows up at once.
    EXPECT_EQ(LumiskTest_LiveObjects(c.freedKind), 0);
  }
  for (Kind kind : {Kind::kMesh, Kind::kTexture, Kind::kEffect, Kind::kScene, Kind::kMotion, Kind::kAni})
    EXPECT_FALSE(Record(kind).present) << kKindNames[static_cast<int>(kind)];
  // No release may log anything.
  EXPECT_EQ(LogText(dataset_testing::kLogMsg), "");
}

TEST_F(QueryTest, FindLoadedMeshAndTouchMotionsRenewTheLastUse) {
  dataset::CGameDataSetX& s = data_->set;
  // The queries record 1000 as their last use.
  LumiskTest_SetTime(1000);
  ASSERT_NE(s.QueryMesh(1, 1, 0), nullptr);
  ASSERT_NE(s.QueryMotion("Body", kMotionId, 1, 0), nullptr);
  // Near the top of the 32-bit range, so the renewed value is easy to tell apart from 1000.
  LumiskTest_SetTime(0xFFFFFF00u);
  MeshRecord* record = s.FindLoadedMesh(1);
  ASSERT_EQ(record, &s.MeshRecords()[1]);
  EXPECT_EQ(record->lastUse, 0xFFFFFF00u);
  // TouchMotions renews the last use of motion records as well.
  s.TouchMotions();
  EXPECT_EQ(Record(Kind::kMotion).lastUse, 0xFFFFFF00u);
  LumiskTest_ClearLog();
  EXPECT_EQ(s.FindLoadedMesh(0), nullptr);
  // The assertion message from id 0 is compared with its line number removed.
  EXPECT_EQ(WithoutLineNumbers(LogText(dataset_testing::kLogMsg)),
            "\xE2\x98\x85" "ASSERT(id != ID_NONE) in # line of data_set_query\xE2\x98\x85\n");
  // Mesh 2 has no loaded record in this test, so the lookup returns null.
  EXPECT_EQ(s.FindLoadedMesh(2), nullptr);
}

TEST_F(QueryTest, EmotionIconsAreQueriedByTheRemainderOfTheIndex) {
  dataset::CGameDataSetX& s = data_->set;
  // With no emotion names there is no divisor, and the call returns null.
  EXPECT_EQ(s.GetEmotionIcon(0), nullptr);  // no names
  // Seven names, so indexes are taken modulo 7.
  s.Db().emotionNames.assign(7, "e");
  struct Case {
    int index;
    const char* name;
    bool loaded;
  } const cases[] = {{9, "ICON2", true}, {-1, "ICON-1", false}, {2, "ICON2", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(s.GetEmotionIcon(c.index) != nullptr, c.loaded);
    auto record = s.AniRecords().find(dataset::AniKey("ani/EmotionIco.ani", c.name));
    ASSERT_NE(record, s.AniRecords().end());
    // Every icon record gets a keep of 30000 and is marked loaded, whether or not its icon exists.
    EXPECT_EQ(record->second.keep, 30000u);
    EXPECT_TRUE(record->second.loaded);
  }
  // ICON2 and ICON-1 only; the second ICON2 query made no new record.
  EXPECT_EQ(s.AniRecords().size(), 2u);
}

TEST_F(QueryTest, OnDecisionRequestsEachPackagedNameOnceWhileDownloadsAreOn) {
  dataset::CGameDataSetX& s = data_->set;
  dataset_testing::RecordingControl& control = data_->control;
  // Only the hash of this exact spelling is mapped to kPackage.
  control.MapResource(dataset::HashResName("Pkg/File.dds"), kPackage);
  struct Case {
    const char* what;
    bool setControl;
    const char* name;
    // The count is cumulative over the cases, so any case that appends shows up in every later
    // row.
    size_t appends;  // in total so far
  } const cases[] = {
      {"no control", false, "Pkg/File.dds", 0},
      {"null name", true, nullptr, 0},
      {"empty name", true, "", 0},
      {"name in a package", true, "Pkg/File.dds", 1},
      {"the same name again", true, "Pkg/File.dds", 1},
      {"the name hashed unchanged", true, "pkg/file.dds", 1},
      {"a name without package", true, "other.dds", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The first case clears the control, so OnDecision has nowhere to send a request.
    s.SetNetResControl(c.setControl ? &control : nullptr);
    s.OnDecision(c.name);
    EXPECT_EQ(control.appends.size(), c.appends);
  }
  ASSERT_EQ(control.appends.size(), 1u);
  // The one request went to the deque and package that the control holds for kPackage.
  EXPECT_EQ(control.appends[0].deque, control.DequeOf(kPackage));
  EXPECT_EQ(control.appends[0].package, control.PackageOf(kPackage));
  EXPECT_TRUE(control.waitings.empty());  // a prefetch: nobody waits
}

TEST_F(QueryTest, OnDecisionWithoutCategoryIsDownloadsOff) {
  dataset::CGameDataSetX& s = data_->set;
  // A control of its own, so that withdrawing its category leaves the fixture's control untouched.
  dataset_testing::RecordingControl withdrawn;
  withdrawn.MapResource(dataset::HashResName("late.dds"), kPackage);
  withdrawn.WithdrawCategory();
  s.SetNetResControl(&withdrawn);
  // With the category withdrawn, the mapped name is not requested.
  s.OnDecision("late.dds");
  EXPECT_TRUE(withdrawn.appends.empty());
  // Once a control is up the name is still requested.
  data_->control.MapResource(dataset::HashResName("late.dds"), kPackage);
  s.SetNetResControl(&data_->control);
  s.OnDecision("late.dds");
  EXPECT_EQ(data_->control.appends.size(), 1u);
  // Unhooks the control before TearDown releases the set.
  s.SetNetResControl(nullptr);
}

// QueryAni of exigence 1 for an animation whose job is pending drives the
// second data thread until the record is loaded, for at most 3000 ms of the
// clock, counted as an unsigned 32-bit difference.
TEST_F(QueryTest, QueryAniWaitsForAPendingAnimationAtMost3000Ms) {
  struct Case {
    const char* what;
    uint32_t start;
    // When held, the creation can only finish after the 3000 ms wait has run out.
    bool held;  // the creation stands at the gate until the clock is 3001 ms on
    bool loaded;
  } const cases[] = {
      {"loaded during the wait", 5000, false, true},
      {"loaded during the wait across the clock's wrap", 0xFFFFFF00u, false, true},
      {"still loading after 3000 ms", 5000, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    dataset::CGameDataSetX& s = data_->set;
    LumiskTest_SetTime(c.start);
    if (c.held) LumiskTest_HoldCreation("ini/anims.txt");
    // Exigence 2 queues the animation's job on the second thread and returns null, so the next
    // query finds it pending.
    ASSERT_EQ(s.QueryAni("ini/anims.txt", "walk", 2, 0), nullptr);
    std::atomic<bool> returned{false};
    std::atomic<bool> held{false};
    // Moves the clock on once the creation is held; also ends a wait that
    // would never end (a hang guard, not a state).
    std::thread clock([&] {
      // Waits until the held creation stands at the gate, then moves the clock on at once.
      if (c.held) held = LumiskTest_WaitHeld("ini/anims.txt", testtime::Scaled(20000));
      const DWORD since = GetTickCount();
      while (!returned && !held && GetTickCount() - since < testtime::Scaled(20000)) Sleep(1);
      // Moving the clock past kAniWaitMs ends a wait that is still running.
      LumiskTest_AdvanceTime(dataset::kAniWaitMs + 1);
    });
    // Exigence 1 finds the job pending and waits here.
    CAni* ani = s.QueryAni("ini/anims.txt", "walk", 1, 0);
    returned = true;
    clock.join();
    if (c.held) {
      EXPECT_TRUE(held);
      // Lets the held creation go on after the wait has given up.
      LumiskTest_OpenGate("ini/anims.txt");
      // The job finishes; Release hands it back with the animation.
      const DWORD since = GetTickCount();
      while (!s.DataThread(1)->IsIdle() && GetTickCount() - since < testtime::Scaled(20000)) Sleep(1);
      EXPECT_TRUE(s.DataThread(1)->IsIdle());
    }
    EXPECT_EQ(ani != nullptr, c.loaded);
    EXPECT_EQ(Record(Kind::kAni).hasObject, c.loaded);
  }
}

// A background query of a missing file through the frames: the job's request
// reaches the control, the package comes back (or the category is gone) and
// the record is filled, or stays empty when the file is still missing.
TEST_F(QueryTest, AMissingFileIsLoadedWhenItsPackageComesBack) {
  struct Case {
    const char* what;
    bool withdrawn;
    bool placed;  // the download placed the file
    bool loaded;
  } const cases[] = {
      {"package done with the file", false, true, true},
      {"package failed", false, false, false},
      {"category withdrawn: no download", true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    dataset::CGameDataSetX& s = data_->set;
    dataset_testing::RecordingControl& control = data_->control;
    // The table spells the name in capitals, while the mapping and the written file use lower
    // case.
    s.Db().currentSet->textures[22] = "TEX22.dds";
    data_->MapMissing("tex22.dds");
    if (c.withdrawn) control.WithdrawCategory();
    s.SetNetResControl(&control);
    // Exigence 2 queues a background job and returns null.
    ASSERT_EQ(s.QueryTexture(22, 2, 0), nullptr);
    // Each pass runs one Process frame, then checks the state, and gives up after the scaled guard
    // time.
    auto framesUntil = [&](std::function<bool()> state) {
      const DWORD since = GetTickCount();
      for (;;) {
        s.Process();
        if (state()) return true;
        if (GetTickCount() - since > testtime::Scaled(20000)) return false;
        Sleep(1);
      }
    };
    if (!c.withdrawn) {
      // Frames run until the job's request for the missing file is waiting on the control.
      ASSERT_TRUE(framesUntil([&] { return control.waitings.size() == 1; }));
      EXPECT_EQ(control.appends.size(), 1u);
      // The file is written before the package completes, so the retried load can find it.
      if (c.placed) data_->Write("tex22.dds", "bytes");
      control.CompletePackage(kPackage);
    }
    ASSERT_TRUE(framesUntil([&] {
      // Jobs are waited for until none are queued, none are running and none are left undelivered,
      // so the record is final.
      return s.PendingJobs(0).empty() && s.DataThread(0)->IsIdle() && !s.DataThread(0)->HasFinishedJobs();
    }));
    // at() throws if the query left no record for id 22.
    EXPECT_EQ(s.TextureRecords().at(22).object != nullptr, c.loaded);
    // A withdrawn category means the job never waits on a download.
    EXPECT_EQ(control.waitings.size(), c.withdrawn ? 0u : 1u);
    EXPECT_TRUE(control.cancels.empty());
    s.SetNetResControl(nullptr);
  }
}

}  // namespace
