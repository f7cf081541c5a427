// Loading jobs against the recording control: the files a job needs, the
// download descriptors for missing ones, the wait on the net status, the
// cancel on destruction, Load through the creation operations, and the
// hand-in export.
#include <gtest/gtest.h>

#include <functional>
#include <atomic>
#include <string>
#include <vector>

#include "dataset/load_job.h"
#include "lumisk.h"
#include "support/temp_data_set.h"

namespace {

using dataset_testing::kPackage;
using dataset_testing::LogText;
using dataset_testing::TempDataSet;
using dataset_testing::WithoutLineNumbers;

// Network setup for one case: kNone leaves the data set without a network resource control,
// kControl installs the fixture's recording control, and kWithdrawn installs it and then withdraws
// its category.
enum class Net { kNone, kControl, kWithdrawn };

// Each test gets one temporary data set whose name tables mix present, missing-with-package,
// missing-without-package and unnamed entries, and whose message log starts empty.
class LoadJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data_.StartPackages();
    gamedb::ResourceNameSet& names = data_.Names();
    // Each entry serves a case below: 21 has its file on disk, 22 is missing with a package and
    // upper-case table text, 23 is missing with no package, and 5 has an empty name.
    names.textures = {{21, "tex21.dds"}, {22, "TEX22.DDS"}, {23, "tex23.dds"}, {5, ""}};
    names.effects = {{11, "fx11.q7e"}, {12, "fx12.q7e"}};
    names.meshes = {{1, "mesh1.q7m"}, {2, "Mesh2.Q7M"}};
    data_.set.Db().scenes = {{31, "scene31.q7s"}};
    // The first motion key puts 1 in the high 32 bits and 5 in the low ones, the same id the
    // "motion missing" case uses; key 6 has an empty name.
    data_.AddRolePart("Body", {{uint64_t(1) << 32 | 5, "Body_Walk.q7a"}, {6, ""}});
    // These files exist, so jobs that name them ask for no download.
    for (const char* present : {"tex21.dds", "fx11.q7e", "mesh1.q7m", "c.q7a"}) data_.Write(present, "bytes");
    // The walk entry names three files, two of which differ only in case; run names c.q7a, which
    // is present.
    data_.Write("ini/anims.txt", "walk=A.q7a,b.q7a,a.Q7A\r\nrun=c.q7a\r\n");
    // Mapped in lower case only, yet TEX22.DDS, Mesh2.Q7M and Body_Walk.q7a each still yield one
    // descriptor in the cases, so the lookup ignores case.
    for (const char* missing : {"tex22.dds", "fx12.q7e", "mesh2.q7m", "scene31.q7s", "body_walk.q7a", "a.q7a", "b.q7a"})
      data_.MapMissing(missing);
    // Setup may have logged, so the log is cleared and each test compares only its own messages.
    LumiskTest_ClearLog();
  }

  void UseNet(Net net) {
    if (net != Net::kNone) data_.set.SetNetResControl(&data_.control);
    // The control stays installed but its category is withdrawn; the last table case expects no
    // descriptor and a prepared job.
    if (net == Net::kWithdrawn) data_.control.WithdrawCategory();
  }

  // Pops until PopNetResReqDesc returns false, which leaves the job empty; a second call then
  // returns an empty vector, as the wait test checks.
  static std::vector<tagNetResReqDesc> Descriptors(CCorvathObj& job) {
    std::vector<tagNetResReqDesc> all;
    tagNetResReqDesc desc;
    while (job.PopNetResReqDesc(desc)) all.push_back(desc);
    return all;
  }

  TempDataSet data_;
};

// For each case a job is built and checked for Prepared, the log and the popped descriptors; then
// it is released and the control's new cancels are counted.
TEST_F(LoadJobTest, PreparedAsksForEachMissingFileThatHasAPackage) {
  struct Case {
    const char* what;
    uint32_t type;
    int64_t id;
    const char* index;  // role part, or the animation name
    Net net;
    bool prepared;
    int descriptors;
    const char* log;
  } const cases[] = {
      {"texture id 0", kDataObjTexture, 0, nullptr, Net::kControl, true, 0, ""},
      {"texture present, no control", kDataObjTexture, 21, nullptr, Net::kNone, true, 0, ""},
      {"texture present", kDataObjTexture, 21, nullptr, Net::kControl, true, 0, ""},
      {"texture missing, upper-case table text", kDataObjTexture, 22, nullptr, Net::kControl, false, 1, ""},
      {"texture missing, no control", kDataObjTexture, 22, nullptr, Net::kNone, true, 0, ""},
      {"texture missing without package", kDataObjTexture, 23, nullptr, Net::kControl, true, 0, ""},
      {"texture not in the table", kDataObjTexture, 99, nullptr, Net::kControl, true, 0,
       "3d texture [99] not found!\n"},
      {"texture with empty name", kDataObjTexture, 5, nullptr, Net::kControl, true, 0,
       "Error: \t3d texture [5] file name is empty!\n"},
      {"effect missing", kDataObjEffect, 12, nullptr, Net::kControl, false, 1, ""},
      {"effect not in the table", kDataObjEffect, 99, nullptr, Net::kControl, true, 0, "3d effect [99] not found!\n"},
      {"mesh missing, mixed-case table text", kDataObjMesh, 2, nullptr, Net::kControl, false, 1, ""},
      {"mesh not in the table", kDataObjMesh, 99, nullptr, Net::kControl, true, 0, "Error: Mesh [99] not found!\n"},
      {"scene missing", kDataObjScene, 31, nullptr, Net::kControl, false, 1, ""},
      {"scene not in the table", kDataObjScene, 99, nullptr, Net::kControl, true, 0, "3d scene [99] not found!\n"},
      {"motion missing", kDataObjMotion, int64_t(1) << 32 | 5, "Body", Net::kControl, false, 1, ""},
      {"motion with empty name", kDataObjMotion, 6, "Body", Net::kControl, true, 0,
       "Error: \t3d motion [Body - 6] file name is empty!\n"},
      {"motion of an unknown role part", kDataObjMotion, 5, "Cape", Net::kControl, true, 0, ""},
      // A.q7a and a.Q7A are one member; a.q7a and b.q7a lie in one package: two descriptors.
      {"animation, two missing files", kDataObjAni, 1, "walk", Net::kControl, false, 2, ""},
      {"animation present", kDataObjAni, 2, "run", Net::kControl, true, 0, ""},
      // Last: the category stays withdrawn. A control no longer initialised means downloads off.
      {"texture missing, category withdrawn", kDataObjTexture, 22, nullptr, Net::kWithdrawn, true, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Reset first, so a control from the previous case never carries over into a kNone case.
    data_.set.SetNetResControl(nullptr);
    UseNet(c.net);
    // Cleared after the net setup, so only messages from Prepared are compared.
    LumiskTest_ClearLog();
    const bool ani = c.type == kDataObjAni;
    // An animation job gets its name from SetAniLoadInfo instead, so the third argument stays null
    // for it.
    auto* job = new CCorvathObj(c.id, c.type, ani ? nullptr : c.index, 2);
    if (ani) job->SetAniLoadInfo("ini/anims.txt", c.index);
    EXPECT_EQ(job->Prepared(), c.prepared);
    EXPECT_EQ(LogText(dataset_testing::kLogMsg), c.log);
    const std::vector<tagNetResReqDesc> descs = Descriptors(*job);
    // ASSERT, so the per-descriptor checks below are skipped when the count is already wrong.
    ASSERT_EQ(static_cast<int>(descs.size()), c.descriptors);
    for (const tagNetResReqDesc& d : descs) {
      EXPECT_EQ(d.job, job);
      // Every descriptor points at the single package the fixture mapped, with count 1 and a
      // status pointer that reads kNetWaiting.
      EXPECT_EQ(d.deque, data_.control.DequeOf(kPackage));
      EXPECT_EQ(d.package, data_.control.PackageOf(kPackage));
      EXPECT_EQ(d.count, 1);
      ASSERT_NE(d.status, nullptr);
      EXPECT_EQ(*d.status, kNetWaiting);
    }
    // The job's status follows its descriptors: kNetWaiting if it produced any, kNetNone
    // otherwise.
    EXPECT_EQ(job->NetStatusValue(), c.descriptors ? kNetWaiting : kNetNone);
    // The job is dropped: a waiting one withdraws itself.
    const size_t cancelsBefore = data_.control.cancels.size();
    job->CorvathRelease();
    // A waiting job cancels once however many descriptors it produced: the animation case yields 2
    // descriptors and 1 cancel.
    EXPECT_EQ(data_.control.cancels.size() - cancelsBefore, c.descriptors ? 1u : 0u);
  }
}

TEST_F(LoadJobTest, WaitsUntilEveryRequestedPackageIsDoneAndCancelsOnlyWhileWaiting) {
  UseNet(Net::kControl);
  data_.Write("ini/anims2.txt", "jump=x.q7a,y.q7a\r\n");
  // The two files go to separate packages 1 and 2, so the job waits on two packages at once;
  // neither file is written.
  data_.control.MapResource(dataset::HashResName("x.q7a"), 1);
  data_.control.MapResource(dataset::HashResName("y.q7a"), 2);
  struct Case {
    const char* what;
    std::vector<int> completed;
    int status;
    size_t cancels;
  } const cases[] = {
      {"nothing done", {}, kNetWaiting, 1},
      {"one of two packages done", {1}, kNetWaiting, 1},
      {"both done", {2, 1}, kNetDone, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    data_.control.cancels.clear();
    auto* job = new CCorvathObj(1, kDataObjAni, nullptr, 2);
    job->SetAniLoadInfo("ini/anims2.txt", "jump");
    ASSERT_FALSE(job->Prepared());
    for (const tagNetResReqDesc& d : Descriptors(*job))
      data_.control.Core()->RegisterWaitingInstance(d.deque, d.package, d.job, d.count, d.status);
    // "both done" completes 2 before 1, so the outcome does not rest on completion order.
    for (int package : c.completed) data_.control.CompletePackage(package);
    // Only when every package is complete does the status become kNetDone; one of two leaves it
    // kNetWaiting.
    EXPECT_EQ(job->NetStatusValue(), c.status);
    // Waiting: not prepared and nothing asked again; done: prepared.
    EXPECT_EQ(job->Prepared(), c.status == kNetDone);
    EXPECT_TRUE(Descriptors(*job).empty());
    job->CorvathRelease();
    // cancels is cleared per case, so this counts this job alone; a done job does not cancel on
    // release.
    EXPECT_EQ(data_.control.cancels.size(), c.cancels);
  }
}

// No control is set and all files exist, so every job is prepared, and Load creates through the
// data set; two jobs on one mesh id share one object.
TEST_F(LoadJobTest, LoadCreatesThroughTheDataSetAndSharesByFile) {
  // Property text for object id 1, expected to appear on the mesh that Load creates.
  data_.set.Db().objectProps = {{1, "alpha=1"}};
  CCorvathObj mesh(1, kDataObjMesh, nullptr, 2);
  CCorvathObj again(1, kDataObjMesh, nullptr, 2);
  CCorvathObj texture(21, kDataObjTexture, nullptr, 2);
  // Id 0 creates nothing: QueryTexture stays null and nothing is logged.
  CCorvathObj none(0, kDataObjTexture, nullptr, 2);
  for (CCorvathObj* job : {&mesh, &again, &texture, &none}) {
    ASSERT_TRUE(job->Prepared());
    job->Load(false);
  }
  ASSERT_NE(mesh.QueryMesh(), nullptr);
  EXPECT_EQ(again.QueryMesh(), mesh.QueryMesh());
  ASSERT_NE(mesh.QueryMotion(), nullptr);  // the mesh's default motion
  EXPECT_EQ(again.QueryMotion(), mesh.QueryMotion());
  // The shared maps count references per file name, so two jobs on mesh1.q7m give 2.
  EXPECT_EQ(data_.set.Shared().References(kDataObjMesh, "mesh1.q7m"), 2);
  LumiskObjectInfo info{};
  ASSERT_TRUE(LumiskTest_GetObjectInfo(mesh.QueryMesh(), &info));
  EXPECT_STREQ(info.property, "alpha=1");
  EXPECT_NE(texture.QueryTexture(), nullptr);
  EXPECT_EQ(none.QueryTexture(), nullptr);
  EXPECT_EQ(LogText(dataset_testing::kLogMsg), "");
  // The job does not release what it created.
  data_.set.Shared().ReleaseAll();
}

// With g_pGameDataSet null, Load only logs an assertion and creates nothing; the global is
// restored at once so later code and teardown use the fixture's set.
TEST_F(LoadJobTest, LoadWithoutDataSetOnlyAsserts) {
  CCorvathObj job(21, kDataObjTexture, nullptr, 2);
  dataset::g_pGameDataSet = nullptr;
  job.Load(false);
  dataset::g_pGameDataSet = &data_.set;
  EXPECT_EQ(job.QueryTexture(), nullptr);
  const std::string log = LogText(dataset_testing::kLogMsg);
  // rfind at position 0 checks that the log starts with the assertion text; the next check matches
  // its end, so the text in between is not compared.
  EXPECT_EQ(log.rfind("\xE2\x98\x85" "ASSERT(g_pGameDataSet != NULL) in ", 0), 0u) << log;
  EXPECT_NE(log.find(" line of load_job\xE2\x98\x85\n"), std::string::npos) << log;
}

// A background job handed in goes to the first pending list and comes back as the result; with no
// data set the result is null and nothing is queued.
TEST_F(LoadJobTest, HandInQueuesBackgroundJobs) {
  // The pending list owns the job from now on.
  auto* background = new CCorvathObj(21, kDataObjTexture, nullptr, 2);
  EXPECT_EQ(GameDataSet_LoadQ7DomainResource(background), background);
  ASSERT_EQ(data_.set.PendingJobs(0).size(), 1u);
  EXPECT_EQ(data_.set.PendingJobs(0).front(), background);
  dataset::g_pGameDataSet = nullptr;
  // On the stack because no list takes ownership of it once the hand-in fails.
  CCorvathObj other(21, kDataObjTexture, nullptr, 2);
  EXPECT_EQ(GameDataSet_LoadQ7DomainResource(&other), nullptr);
  dataset::g_pGameDataSet = &data_.set;
  // Still one: the failed hand-in queued nothing.
  EXPECT_EQ(data_.set.PendingJobs(0).size(), 1u);
}

// Each creation operation returns null for an id or name it cannot resolve; the logs are compared
// after WithoutLineNumbers.
TEST_F(LoadJobTest, CreationOperationsLogWhatTheyCannotCreate) {
  dataset::CGameDataSetX& s = data_.set;
  // Id 24 gets a null name, unlike id 5's empty string, and yields the assertion text below rather
  // than an empty-name message.
  data_.Names().textures[24] = nullptr;
  // # stands where the line number would be, matching the text as WithoutLineNumbers leaves it.
  const std::string assertion = "\xE2\x98\x85" "ASSERT(pszFileName) in # line of data_set_create\xE2\x98\x85\n";
  struct Case {
    const char* what;
    std::function<void*()> create;
    std::string log;
  } const cases[] = {
      {"texture id 0", [&]() -> void* { return s.CreateTexture(0, false, false); }, ""},
      {"texture not in the table", [&]() -> void* { return s.CreateTexture(99, false, false); },
       "texture [99] not found!\n"},
      {"texture without text", [&]() -> void* { return s.CreateTexture(24, false, false); }, assertion},
      {"effect not in the table", [&]() -> void* { return s.CreateEffect(99, false, false); },
       "3d effect [99] not found!\n"},
      {"mesh not in the table", [&]() -> void* { return s.CreateMesh(99, nullptr, false, false); },
       "Mesh [99] not found!\n"},
      {"mesh file missing", [&]() -> void* { return s.CreateMesh(2, nullptr, false, false); },
       "create Mesh [Mesh2.Q7M] failed.\n"},
      {"scene not in the table", [&]() -> void* { return s.CreateScene(99); }, "3d scene [99] not found!\n"},
      {"scene file missing", [&]() -> void* { return s.CreateScene(31); },
       "Error: CreateNew3DScene(scene31.q7s) failed.\n"},
      {"motion id 0", [&]() -> void* { return s.CreateMotion(0, 0, "Body", false, false); }, ""},
      {"motion of an unknown role part", [&]() -> void* { return s.CreateMotion(5, 0, "Cape", false, false); }, ""},
      {"motion file missing", [&]() -> void* { return s.CreateMotion(5, 1, "Body", false, false); },
       "3d motion [Body_Walk.q7a] create error.\n"},
      {"animation name unknown", [&]() -> void* { return s.CreateAni("ini/anims.txt", "jump"); },
       "Error: CreateNewAni(ini/anims.txt, jump) failed.\n"},
      {"animation name empty", [&]() -> void* { return s.CreateAni("ini/anims.txt", ""); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LumiskTest_ClearLog();
    EXPECT_EQ(c.create(), nullptr);
    EXPECT_EQ(WithoutLineNumbers(LogText(dataset_testing::kLogMsg)), c.log);
  }
  // A successful CreateAni leaves the animation unclaimed, counted by UnclaimedJobAnis, until
  // ClaimJobAni takes it; the test then releases it itself.
  CAni* run = s.CreateAni("ini/anims.txt", "run");
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(s.UnclaimedJobAnis(), 1u);
  s.ClaimJobAni(run);  // taken over as a record would take it
  run->Release();
}

// A job of the game client's own kind: loaded and finished, never freed by the data set.
class ClientJob : public IDataObj {
 public:
  // Counts its Load, LoadFinish and CorvathRelease calls so tests can see which ones the data set
  // made; it is always prepared and has no descriptors.
  explicit ClientJob(uint32_t exigence) : exigence_(exigence) {}
  uint32_t GetType() override { return 6; }
  int64_t GetID() override { return 1; }
  void Load(bool) override { loads++; }
  uint32_t GetExigence() override { return exigence_; }
  void CorvathRelease() override { releases++; }
  void LoadFinish() override { finishes++; }
  bool Prepared() override { return true; }
  bool PopNetResReqDesc(tagNetResReqDesc&) override { return false; }
  std::atomic<int> loads{0};
  int finishes = 0;
  int releases = 0;

 private:
  uint32_t exigence_;
};

// Starts the load threads over a temporary folder holding tex21.dds, so texture id 21 can really
// be created.
class LoadJobThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data_.Write("ini/package.ini", "");
    data_.Write("tex21.dds", "bytes");
    ASSERT_TRUE(data_.set.InitLoadThreads(data_.root.Narrow().c_str(), 0, nullptr));
    gamedb::GameDB& db = data_.set.Db();
    // The current name set is pointed at the first entry of nameSets before its table is filled,
    // so id 21 resolves to tex21.dds.
    db.currentSet = &db.nameSets[0];
    db.currentSet->textures = {{21, "tex21.dds"}};
  }
  TempDataSet data_;
};

// Exigence 1 loads during the hand-in itself: Load and LoadFinish run once each, nothing is
// released or queued, and the caller keeps the job.
TEST_F(LoadJobThreadTest, HandInOfExigence1LoadsAtOnceAndTheCallerKeepsTheJob) {
  ClientJob client(1);
  EXPECT_EQ(GameDataSet_LoadQ7DomainResource(&client), &client);
  EXPECT_EQ(client.loads, 1);
  EXPECT_EQ(client.finishes, 1);
  EXPECT_EQ(client.releases, 0);
  auto* texture = new CCorvathObj(21, kDataObjTexture, nullptr, 1);
  ASSERT_EQ(GameDataSet_LoadQ7DomainResource(texture), texture);
  EXPECT_NE(texture->QueryTexture(), nullptr);
  EXPECT_TRUE(data_.set.PendingJobs(0).empty());
  texture->CorvathRelease();  // the texture stays entered: Release frees it
}

// Two jobs on one data thread must bind the render context only once: the journal holds a single
// SetRenderThreadContext line for that thread.
TEST_F(LoadJobThreadTest, LoadBindsTheThreadsRenderContextOnce) {
  ICorvathThread* first = data_.set.DataThread(0);
  // The app ID 0x77 set here appears in decimal, 119, in the expected journal line below.
  ASSERT_TRUE(CorvathTest_SetAppIDOnThread(first, data_.set.ThreadKey(), 0x77));
  LumiskTest_ClearJournal();
  for (int i = 0; i < 2; ++i) {
    // Id 0 texture jobs create nothing, so the context binding is all the journal can show; the
    // returned job is released by the test.
    IDataObj* job = first->AddJob(new CCorvathObj(0, kDataObjTexture, nullptr, 1));
    ASSERT_NE(job, nullptr);
    job->CorvathRelease();
  }
  const std::string line = "SetRenderThreadContext(119) thread=" + std::to_string(CorvathTest_ThreadId(first));
  EXPECT_EQ(dataset_testing::CountOf(dataset_testing::JournalText(), line), 1);
}

}  // namespace
