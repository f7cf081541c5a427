// The data set's life: made and ended by the exports, brought up by Init or
// InitLoadThreads over the fixture main folder, shut down by Release (twice,
// without Init, then up again), the string start-ups and Reload without tables.
#include <gtest/gtest.h>

#include <string>

#include "HvPackage.h"
#include "data_set_fixture.h"
#include "dataset/load_job.h"

using dataset_testing::CountOf;
using dataset_testing::DataSetCase;
using dataset_testing::FixtureFolder;
using dataset_testing::JournalText;
using dataset_testing::LogText;

namespace {

TEST(DataSetLife, QueryGivesOneObjectUntilDestroyed) {
  CGameDataSet* first = GameDataSetQuery();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GameDataSetQuery(), first);
  EXPECT_EQ(static_cast<dataset::CGameDataSetX*>(first), dataset::g_pGameDataSet);
  EXPECT_FALSE(first->IsLoadThreadReady());  // made, not initialised
  GameDataSetDestroy();
  EXPECT_EQ(dataset::g_pGameDataSet, nullptr);
  GameDataSetDestroy();  // nothing to end
  DataSetCase again;
  EXPECT_NE(&*again, nullptr);
}

struct PackageListCase {
  const char* name;
  const char* patch;       // fixture folder or null
  int pkgAOpens, pkgBOpens;  // "HvPackagesOpen [..]" lines
};

// Init reads the package list once for the packages and once more as the
// thread start-up does; the patch folder's list wins when it has one.
TEST(DataSetLife, InitReadsThePackageListOfTheRightFolder) {
  const PackageListCase cases[] = {
      {"no patch folder", nullptr, 2, 2},
      {"patch folder with its own list", "gamepatch", 0, 2},
      {"patch folder without a list", "ini", 2, 2},
  };
  for (const PackageListCase& c : cases) {
    SCOPED_TRACE(c.name);
    DataSetCase set;
    ASSERT_TRUE(set.InitGameRoot(c.patch));
    const std::string debug = LogText(dataset_testing::kDebugMsg);
    EXPECT_EQ(CountOf(debug, "HvPackagesOpen [pkgA]"), c.pkgAOpens);
    EXPECT_EQ(CountOf(debug, "HvPackagesOpen [pkgB]"), c.pkgBOpens);
    EXPECT_EQ(CountOf(debug, "CGameDataSetX::Init took "), 1);
    EXPECT_TRUE(set->IsLoadThreadReady());
    EXPECT_EQ(set->Lifetime(dataset::kLifeScene), dataset::kDefaultLifetimeMs);
    EXPECT_EQ(set->CheckInterval(), dataset::kDefaultLifetimeMs);
  }
}

TEST(DataSetLife, InitLoadThreadsThenInitStartsThingsOnce) {
  DataSetCase set;
  const std::string main = FixtureFolder("gameroot");
  const int initsBefore = HvTest_InitCount();
  ASSERT_TRUE(set->InitLoadThreads(main.c_str(), 0, nullptr));
  ICorvathThread* first = set->DataThread(0);
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(set->InitLoadThreads(main.c_str(), 0, nullptr));  // already up: nothing again
  ASSERT_TRUE(set.InitGameRoot());
  EXPECT_EQ(set->DataThread(0), first);
  EXPECT_EQ(HvTest_InitCount() - initsBefore, 1);
  EXPECT_EQ(CountOf(LogText(dataset_testing::kDebugMsg), "HvPackagesOpen [pkgA]"), 1);
}

// Release runs twice (the client's, then the destructor's) and without Init;
// the package system is shut down once, and only after it was set up.
TEST(DataSetLife, ReleaseShutsThePackagesDownOnceAndOnlyAfterInit) {
  {
    const int before = HvTest_ShutdownCount();
    DataSetCase set;
    set->Release();
    set->Release();
    EXPECT_EQ(HvTest_ShutdownCount() - before, 0);
  }
  const int before = HvTest_ShutdownCount();
  {
    DataSetCase set;
    ASSERT_TRUE(set.InitGameRoot());
    set->Release();
    EXPECT_FALSE(set->IsLoadThreadReady());
    EXPECT_EQ(set->GetEmotionNameCount(), 0);
    set->Release();
    EXPECT_EQ(HvTest_ShutdownCount() - before, 1);
    ASSERT_TRUE(set.InitGameRoot());  // up again after Release
    EXPECT_TRUE(set->IsLoadThreadReady());
  }  // the case's Release, then the destructor's
  EXPECT_EQ(HvTest_ShutdownCount() - before, 2);
}

TEST(DataSetLife, AFolderLongerThanItsBufferFailsTheStartUp) {
  DataSetCase set;
  const std::string longFolder = FixtureFolder("gameroot") + "\\" + std::string(600, 'x');
  EXPECT_FALSE(set->Init(longFolder.c_str(), nullptr));
  EXPECT_FALSE(set->InitLoadThreads(longFolder.c_str(), 0, nullptr));
  const std::string main = FixtureFolder("gameroot");
  EXPECT_FALSE(set->Init(main.c_str(), longFolder.c_str()));
  EXPECT_FALSE(set->IsLoadThreadReady());
  EXPECT_EQ(CountOf(LogText(dataset_testing::kLogMsg), "refused"), 3);
}

TEST(DataSetLife, EveryStringStartUpSeesArabic) {
  using StartUp = bool (CGameDataSet::*)();
  const struct {
    const char* name;
    StartUp startUp;
  } cases[] = {
      {"InitDBStrRes", &CGameDataSet::InitDBStrRes},
      {"InitDBUStrRes", &CGameDataSet::InitDBUStrRes},
      {"InitStrRes", &CGameDataSet::InitStrRes},
      {"InitUStrRes", &CGameDataSet::InitUStrRes},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DataSetCase set;
    ASSERT_TRUE(set.InitGameRoot());
    LumiskTest_ClearJournal();
    EXPECT_TRUE(((*set).*c.startUp)());
    EXPECT_EQ(CountOf(JournalText(), "SetAsArabicAlignRight()"), 1);
  }
}

TEST(DataSetLife, TheTextFormAfterThePackedFormIsRefused) {
  DataSetCase set;
  ASSERT_TRUE(set.InitGameRoot());
  ASSERT_TRUE(set->InitDBStrRes());
  ASSERT_TRUE(set->InitDBUStrRes());
  EXPECT_FALSE(set->InitStrRes());
  EXPECT_FALSE(set->InitUStrRes());
  EXPECT_STREQ(set->GetStr(5), "packed five");
  const std::string debug = LogText(dataset_testing::kDebugMsg);
  EXPECT_EQ(CountOf(debug, "InitDBStrRes had been called, DO NOT call InitStrRes again!"), 1);
  EXPECT_EQ(CountOf(debug, "InitDBStrRes had been called, DO NOT call InitUStrRes again!"), 1);
  EXPECT_STREQ(set->GetLanguageName(), "Arabic");
}

TEST(DataSetLife, SmallOperations) {
  DataSetCase set;
  ASSERT_TRUE(set.InitGameRoot());
  const int count = set->GetEmotionNameCount();
  EXPECT_EQ(set->GetEmotionName(-1), nullptr);
  EXPECT_EQ(set->GetEmotionName(count), nullptr);
  if (count > 0) {
    EXPECT_NE(set->GetEmotionName(count - 1), nullptr);
  }
  EXPECT_EQ(set->GetSubInterface(0), static_cast<void*>(static_cast<IDataIcon*>(&*set)));
  EXPECT_EQ(set->GetSubInterface(1), static_cast<void*>(static_cast<IPhyLoadConfig*>(&*set)));
  EXPECT_EQ(set->GetSubInterface(2), nullptr);
  EXPECT_EQ(set->NullQuery(7), nullptr);
  set->SetUnloadTimeouts(1, 2, 3, 4);
  EXPECT_EQ(set->Lifetime(dataset::kLifeMesh), 1u);
  EXPECT_EQ(set->Lifetime(dataset::kLifeEffect), 4u);
  EXPECT_EQ(set->Lifetime(dataset::kLifeScene), dataset::kDefaultLifetimeMs);  // left as it was
  EXPECT_EQ(set->SetCheckInterval(1234), 1234u);
  set->BuildBin();
  EXPECT_EQ(CountOf(LogText(dataset_testing::kLogMsg), "Build Bin Not Implemented!"), 1);
  EXPECT_TRUE(set->SetNetResControl(nullptr));
  EXPECT_EQ(set->GetNetResControl(), nullptr);
}

// Reload with no table bit never opens the data base; with one it needs it.
TEST(DataSetLife, ReloadOpensTheDataBaseOnlyForTables) {
  DataSetCase set;
  const std::string noDataBase = FixtureFolder("gamepatch");  // a package list, no ini/q7.wdb
  ASSERT_TRUE(set->InitLoadThreads(noDataBase.c_str(), 0, nullptr));
  EXPECT_TRUE(set->Reload(0, 0));
  EXPECT_TRUE(set->Reload(0, 0x1 | 0x2 | 0x400));
  EXPECT_EQ(CountOf(JournalText(), "ClearAniFileSet()"), 1);
  EXPECT_FALSE(set->Reload(0, 0x20));
  EXPECT_EQ(CountOf(LogText(dataset_testing::kLogMsg), "CGameDataSetX::Reload: Game DB Pack Update Failed!"), 1);
}

}  // namespace

namespace {

// A thread that ends drops the jobs it still holds (CorvathRelease), finished
// ones included; an animation job's animation is in none of the shared maps.
TEST(DataSetLife, ReleaseFreesTheAnimationOfAJobAThreadDropped) {
  const int before = LumiskTest_LiveObjects(kDataObjAni);
  {
    DataSetCase set;
    ASSERT_TRUE(set.InitGameRoot());
    auto* job = new CCorvathObj(1, kDataObjAni, nullptr, 0);
    job->SetAniLoadInfo("ini/anims.txt", "walk");
    job->Load(false);  // as the data thread runs it
    ASSERT_NE(job->QueryAni(), nullptr);
    job->CorvathRelease();  // as the ending thread drops it
    EXPECT_EQ(set->UnclaimedJobAnis(), 1u);
    EXPECT_EQ(LumiskTest_LiveObjects(kDataObjAni), before + 1);
    set->Release();
    EXPECT_EQ(set->UnclaimedJobAnis(), 0u);
  }
  EXPECT_EQ(LumiskTest_LiveObjects(kDataObjAni), before);
}

}  // namespace
