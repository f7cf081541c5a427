// Reload while a data thread's job waits for a download: the wait for idle
// threads runs the network core, so the download can end and Reload return;
// it waits on every data thread that exists.
#include <gtest/gtest.h>

#include "dataset/load_job.h"
#include "engine_test_controls.h"
#include "temp_data_set.h"

using dataset_testing::TempDataSet;

namespace {

TEST(DataSetReload, AJobWaitingForADownloadLetsReloadReturnOnceItsPackageIsBack) {
  TempDataSet data;
  dataset::CGameDataSetX& s = data.set;
  data.Write("ini/package.ini", "");
  ASSERT_TRUE(s.InitLoadThreads(data.root.Narrow().c_str(), 0, nullptr));
  s.Db().currentSet = &s.Db().nameSets[0];
  s.Db().currentSet->textures = {{22, "tex22.dds"}};
  ASSERT_NO_FATAL_FAILURE(data.QueryTextureUntilItWaits(22, "tex22.dds"));

  // The package comes back while the core runs inside Reload's wait.
  bool rescued = false;
  const bool idleAtReturn = data.RunWhileTheJobWaits("tex22.dds", &rescued, [&] { EXPECT_TRUE(s.Reload(0, 0x2)); });
  EXPECT_FALSE(rescued) << "Reload returned only after the test ended the download";
  EXPECT_TRUE(idleAtReturn);
  s.Process();  // the finished job is taken over into its record
  ASSERT_EQ(s.TextureRecords().count(22), 1u);
  EXPECT_NE(s.TextureRecords().at(22).object, nullptr);
  s.SetNetResControl(nullptr);
}

// The second data thread could not be made: Reload still waits for the
// first, where a job handed in to load at once waits for its package.
TEST(DataSetReload, WithADataThreadMissingReloadWaitsForTheOther) {
  TempDataSet data;
  dataset::CGameDataSetX& s = data.set;
  data.Write("ini/package.ini", "");
  CorvathTest_RefuseCreation(2);
  const bool started = s.InitLoadThreads(data.root.Narrow().c_str(), 0, nullptr);
  CorvathTest_RefuseCreation(0);
  ASSERT_TRUE(started);
  ASSERT_NE(s.DataThread(0), nullptr);
  ASSERT_EQ(s.DataThread(1), nullptr);
  s.Db().currentSet->textures = {{22, "tex22.dds"}};
  data.MapMissing("tex22.dds");
  s.SetNetResControl(&data.control);
  ASSERT_EQ(GameDataSet_LoadQ7DomainResource(new CCorvathObj(22, kDataObjTexture, nullptr, 1)), nullptr)
      << "the job did not wait for its package";

  bool rescued = false;
  const bool idleAtReturn = data.RunWhileTheJobWaits("tex22.dds", &rescued, [&] { EXPECT_TRUE(s.Reload(0, 0)); });
  EXPECT_FALSE(rescued) << "Reload returned only after the test ended the download";
  EXPECT_TRUE(idleAtReturn) << "Reload returned while the first data thread's job was under way";
  s.SetNetResControl(nullptr);
}

}  // namespace
