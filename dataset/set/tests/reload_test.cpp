// Reload while a data thread's job waits for a download: the wait for idle
// threads runs the network core, so the download can end and Reload return.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <thread>

#include "temp_data_set.h"

using dataset_testing::kPackage;
using dataset_testing::TempDataSet;

namespace {

TEST(DataSetReload, AJobWaitingForADownloadLetsReloadReturnOnceItsPackageIsBack) {
  TempDataSet data;
  dataset::CGameDataSetX& s = data.set;
  dataset_testing::RecordingControl& control = data.control;
  data.Write("ini/package.ini", "");
  ASSERT_TRUE(s.InitLoadThreads(data.root.Narrow().c_str(), 0, nullptr));
  s.Db().currentSet = &s.Db().nameSets[0];
  s.Db().currentSet->textures = {{22, "tex22.dds"}};
  data.MapMissing("tex22.dds");
  s.SetNetResControl(&control);
  ASSERT_EQ(s.QueryTexture(22, 2, 0), nullptr);
  const DWORD since = GetTickCount();
  while (control.waitings.empty() && GetTickCount() - since < 20000) {
    s.Process();
    Sleep(1);
  }
  ASSERT_EQ(control.waitings.size(), 1u);

  // The package comes back while the core runs inside Reload's wait.
  const int updatesBefore = control.updates;
  control.onUpdate = [&] {
    if (control.updates != updatesBefore + 2) return;
    data.Write("tex22.dds", "bytes");
    control.CompletePackage(kPackage);
  };
  EXPECT_TRUE(dataset_testing::ReloadReturns(s, control, 0x2))
      << "Reload failed or returned only after the test ended the download";
  EXPECT_TRUE(s.DataThread(0)->IsIdle());
  s.Process();  // the finished job is taken over into its record
  ASSERT_EQ(s.TextureRecords().count(22), 1u);
  EXPECT_NE(s.TextureRecords().at(22).object, nullptr);
  control.onUpdate = nullptr;
  s.SetNetResControl(nullptr);
}

}  // namespace
