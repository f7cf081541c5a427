// Queries and records over a data set with its two data threads: what a query
// returns, the jobs it makes and the keep time it leaves, by kind, first
// exigence, pause, immediate lists and the record already there; the release
// operations; the emotion icons; the download prefetch; QueryAni's wait.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "dataset/load_job.h"
#include "dataset/res_hash.h"
#include "lumisk.h"
#include "support/temp_data_set.h"

namespace {

using dataset_testing::kPackage;
using dataset_testing::LogText;
using dataset_testing::TempDataSet;

enum class Kind { kMesh, kTexture, kEffect, kScene, kMotion, kAni };
const char* const kKindNames[] = {"mesh", "texture", "effect", "scene", "motion", "ani"};
constexpr uint64_t kMotionId = uint64_t(1) << 32 | 6;

// A view of one kind's record of the test's id.
struct RecordView {
  bool present;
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
    if (data_) data_->set.Release();
    data_.reset();
    data_.reset(new TempDataSet());
    TempDataSet& d = *data_;
    d.Write("ini/package.ini", "");
    for (const char* file : {"mesh1.q7m", "tex21.dds", "fx11.q7e", "scene31.q7s", "body_walk.q7a", "a.q7a"})
      d.Write(file, "bytes");
    d.Write("ini/anims.txt", "walk=a.q7a\r\n");
    d.Write("ani/EmotionIco.ani", "ICON2=a.q7a\r\n");
    ASSERT_TRUE(d.set.InitLoadThreads(d.root.Narrow().c_str(), 0, nullptr));
    gamedb::GameDB& db = d.set.Db();
    db.currentSet = &db.nameSets[0];
    db.currentSet->meshes = {{1, "mesh1.q7m"}, {2, "mesh2.q7m"}, {3, "mesh1.q7m"}};
    db.currentSet->textures = {{21, "tex21.dds"}};
    db.currentSet->effects = {{11, "fx11.q7e"}};
    db.scenes = {{31, "scene31.q7s"}};
    d.AddRolePart("Body", {{kMotionId, "body_walk.q7a"}});
    LumiskTest_ClearLog();
  }
  void TearDown() override {
    data_->set.Release();
    for (uint32_t kind = kDataObjTexture; kind <= kDataObjScene; ++kind)
      EXPECT_EQ(LumiskTest_LiveObjects(kind), 0) << kind;
  }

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
        const uint32_t key = dataset::AniKey("ini/anims.txt", "walk");
        v = ViewOf(s.AniRecords(), key);
        v.hasObject = v.present && s.AniRecords()[key].ani;
        break;
      }
    }
    return v;
  }

  void MakeImmediate(Kind kind) {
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

  size_t PendingJobs() const { return data_->set.PendingJobs(0).size() + data_->set.PendingJobs(1).size(); }

  std::unique_ptr<TempDataSet> data_;
};

enum class Prior { kNone, kUnderWay, kLoaded };

TEST_F(QueryTest, ResultJobsAndKeepTimeByKindExigencePauseImmediateAndRecord) {
  constexpr uint32_t kFirstKeep = 60000, kKeep = 5000;
  struct Row {
    Kind kind;
    Prior prior;  // made by a query of exigence 2 (under way) or 1 (loaded), keep 60000
    uint32_t exigence;
    bool paused;
    bool immediate;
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
    Fresh();
    if (r.prior != Prior::kNone) {
      const void* first = Query(r.kind, r.prior == Prior::kLoaded ? 1 : 2, kFirstKeep);
      ASSERT_EQ(first != nullptr, r.prior == Prior::kLoaded);
    }
    if (r.immediate) MakeImmediate(r.kind);
    if (r.paused) data_->set.PauseLoadThreads(kKeepForever);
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
      EXPECT_EQ(data_->set.PendingJobs(r.kind == Kind::kAni ? 1 : 0).size(), jobsBefore + r.newJobs);
    }
  }
}

}  // namespace
