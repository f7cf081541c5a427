// Downloads switched off (SetNetResControl(null)) while a job waits for a
// package whose request was already handed to the control: the job goes on
// as after a failed download, its registration withdrawn from the old core;
// the data thread frees up for later queries and Reload returns.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>

#include "temp_data_set.h"
#include "time_factor.h"

using dataset_testing::kPackage;
using dataset_testing::TempDataSet;

namespace {

// Frames until cond holds; false after a bound that only guards a hang.
bool FramesUntil(dataset::CGameDataSetX& s, const std::function<bool()>& cond) {
  const ULONGLONG deadline = GetTickCount64() + testtime::Scaled(20000);
  for (;;) {
    s.Process();
    if (cond()) return true;
    if (GetTickCount64() > deadline) return false;
    Sleep(1);
  }
}

TEST(DataSetDownloadsOff, AJobWaitingForAPumpedRequestGoesOnWhenDownloadsAreSwitchedOff) {
  for (const bool reloadAtOnce : {false, true}) {
    SCOPED_TRACE(reloadAtOnce ? "Reload right after the switch" : "frames after the switch");
    TempDataSet data;
    dataset::CGameDataSetX& s = data.set;
    dataset_testing::RecordingControl& control = data.control;
    data.Write("ini/package.ini", "");
    data.Write("tex23.dds", "on disk");
    ASSERT_TRUE(s.InitLoadThreads(data.root.Narrow().c_str(), 0, nullptr));
    s.Db().currentSet = &s.Db().nameSets[0];
    s.Db().currentSet->textures = {{22, "tex22.dds"}, {23, "tex23.dds"}};
    data.MapMissing("tex22.dds");
    s.SetNetResControl(&control);
    ASSERT_EQ(s.QueryTexture(22, 2, 0), nullptr);
    ASSERT_TRUE(FramesUntil(s, [&] { return !control.waitings.empty(); }));
    ASSERT_EQ(control.waitings.size(), 1u);

    s.SetNetResControl(nullptr);
    // The old core writes the job no more: its registration was withdrawn.
    EXPECT_EQ(control.cancels, std::vector<IDataObj*>{control.waitings[0].instance});
    if (reloadAtOnce) {
      EXPECT_TRUE(dataset_testing::ReloadReturns(s, control, 0))
          << "Reload returned only after the test ended the download";
      continue;
    }
    // The job ends within frames (its file is not there: the record stays empty).
    EXPECT_TRUE(FramesUntil(s, [&] { return s.DataThread(0)->IsIdle() && !s.DataThread(0)->HasFinishedJobs(); }));
    ASSERT_EQ(s.TextureRecords().count(22), 1u);
    EXPECT_EQ(s.TextureRecords().at(22).object, nullptr);
    // A later query of a file on disk loads.
    EXPECT_EQ(s.QueryTexture(23, 2, 0), nullptr);
    EXPECT_TRUE(FramesUntil(s, [&] { return s.QueryTexture(23, 2, 0) != nullptr; }));
    EXPECT_TRUE(dataset_testing::ReloadReturns(s, control, 0));
  }
}

}  // namespace
