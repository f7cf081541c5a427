// Data bases that fail to open: a pack that failed to open leaves nothing
// behind that a later reading could take for its own.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "temp_data_set.h"

using dataset_testing::DataSetCase;
using dataset_testing::FixtureFolder;

namespace {

// Makes a fixture data base (reinit/<name>: ini/q7.wdb, ini/package.ini) the
// one of the main folder, replacing what was there.
void PlaceDataBase(const testfs::TempFolder& main, const char* name) {
  const std::string reinit = std::string("reinit/") + name;
  testfs::CopyTree(base::NarrowToWide(FixtureFolder(reinit.c_str()), CP_ACP), main.Wide());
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
