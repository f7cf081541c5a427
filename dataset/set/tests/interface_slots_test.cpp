// Slot order of the data set's interfaces as the game client's compiler lays
// them out (member pointers give the table entry without a call), and the
// resource hashes' known answers.
#include <gtest/gtest.h>

#include <cstddef>

#include "dataset/game_data_set.h"
#include "dataset/res_hash.h"
#include "vtable_slot.h"

using testing_support::SlotOf;

namespace {

// A case pairs an operation's name with the table slot that SlotOf reports for it.
struct SlotCase {
  const char* name;
  std::ptrdiff_t slot;
};

// A case's position in the array must equal its slot, so the array order is the expected table
// order.
void ExpectInOrder(const SlotCase* cases, size_t count) {
  for (size_t i = 0; i < count; ++i) EXPECT_EQ(cases[i].slot, static_cast<std::ptrdiff_t>(i)) << cases[i].name;
}

// #op turns the operation's name into text, so a failure names the operation whose slot moved.
#define SLOT(cls, op) SlotCase{#op, SlotOf(&cls::op)}

TEST(DataSetSlots, MainInterfaceHasItsSixtyThreeOperationsInOrder) {
  const SlotCase cases[] = {
      SLOT(CGameDataSet, Init),
      SLOT(CGameDataSet, InitStrRes),
      SLOT(CGameDataSet, InitUStrRes),
      SLOT(CGameDataSet, Release),
      SLOT(CGameDataSet, Process),
      SLOT(CGameDataSet, QueryAni),
      SLOT(CGameDataSet, QueryMesh),
      SLOT(CGameDataSet, QueryTexture),
      SLOT(CGameDataSet, QueryEffect),
      SLOT(CGameDataSet, QueryMotion),
      SLOT(CGameDataSet, FindLoadedMesh),
      SLOT(CGameDataSet, NullQuery),
      SLOT(CGameDataSet, CreateEffect),
      SLOT(CGameDataSet, GetSoundFileName),
      SLOT(CGameDataSet, GetLanguageName),
      SLOT(CGameDataSet, GetRolePartText),
      SLOT(CGameDataSet, GetStr),
      SLOT(CGameDataSet, GetUStr),
      SLOT(CGameDataSet, FindSimpleObj),
      SLOT(CGameDataSet, FindSimpleObjEx),
      SLOT(CGameDataSet, FindEffectDesc),
      SLOT(CGameDataSet, GetEffectDesc),
      SLOT(CGameDataSet, AddEffectDesc),
      SLOT(CGameDataSet, FindRolePartItem),
      SLOT(CGameDataSet, GetSubInterface),
      SLOT(CGameDataSet, GetEmotionNameCount),
      SLOT(CGameDataSet, GetEmotionName),
      SLOT(CGameDataSet, BuildBin),
      SLOT(CGameDataSet, PauseLoadThreads),
      SLOT(CGameDataSet, Reload),
      SLOT(CGameDataSet, QueryScene),
      SLOT(CGameDataSet, SetStr),
      SLOT(CGameDataSet, SetUStr),
      SLOT(CGameDataSet, FindMaterial),
      SLOT(CGameDataSet, TouchMotions),
      SLOT(CGameDataSet, InitDBStrRes),
      SLOT(CGameDataSet, InitDBUStrRes),
      SLOT(CGameDataSet, IsLoadThreadReady),
      SLOT(CGameDataSet, GetRolePartNames),
      SLOT(CGameDataSet, SynchronizeGameData),
      SLOT(CGameDataSet, SetCheckInterval),
      SLOT(CGameDataSet, ReleaseEffectParts),
      SLOT(CGameDataSet, ReleaseAni),
      SLOT(CGameDataSet, ReleaseObjectParts),
      SLOT(CGameDataSet, ReleaseTexture),
      SLOT(CGameDataSet, ReleaseRolePartItem),
      SLOT(CGameDataSet, ReleaseMotion),
      SLOT(CGameDataSet, ReleaseScene),
      SLOT(CGameDataSet, InitLoadThreads),
      SLOT(CGameDataSet, EnableReturnDefaultAni),
      SLOT(CGameDataSet, SetUnloadTimeouts),
      SLOT(CGameDataSet, SetPackagePriority),
      SLOT(CGameDataSet, OpenPackage),
      SLOT(CGameDataSet, ClosePackage),
      SLOT(CGameDataSet, ReloadAniFileSet),
      SLOT(CGameDataSet, SetNetResControl),
      SLOT(CGameDataSet, GetNetResControl),
      SLOT(CGameDataSet, HashResName),
      SLOT(CGameDataSet, CheckEffectDemain),
      SLOT(CGameDataSet, CheckAniDemain),
      SLOT(CGameDataSet, Check3DObjDemain),
      SLOT(CGameDataSet, CheckRolePartDemain),
      SLOT(CGameDataSet, CheckMotionDemain),
  };
  // The count is asserted first, so a case dropped from the table fails here instead of shifting
  // every later slot.
  ASSERT_EQ(sizeof cases / sizeof cases[0], 63u);
  ExpectInOrder(cases, 63);
  // No compiler-made entries after the last operation.
  struct After : CGameDataSet {
    // A new virtual in a derived struct takes the first entry after the base's own. Slot 63
    // therefore shows that the base has exactly entries 0 to 62.
    virtual void Next() {}
  };
  EXPECT_EQ(SlotOf(&After::Next), 63);
}

TEST(DataSetSlots, ResourceDemandHasSixteenOperationsThenItsDestructor) {
  using D = CGameDataSet::IResourceDemand;
  const SlotCase cases[] = {
      SLOT(D, GetEffectCount), SLOT(D, GetEffect),     SLOT(D, GetAniCount),      SLOT(D, GetAni),
      SLOT(D, GetObjCount),    SLOT(D, GetObj),        SLOT(D, GetRolePartCount), SLOT(D, GetRolePart),
      SLOT(D, GetMotionCount), SLOT(D, GetMotion),     SLOT(D, GetFileCount),     SLOT(D, GetFile),
      SLOT(D, OnFileList),     SLOT(D, Extra1),        SLOT(D, Extra2),           SLOT(D, Extra3),
  };
  // The sixteen operations take entries 0 to 15 in this order.
  ExpectInOrder(cases, 16);
  // The destructor takes entries 16 and 17 (complete and deleting).
  struct After : D {
    // With the destructor's two entries at 16 and 17, the first new virtual lands at 18.
    virtual void Next() {}
  };
  EXPECT_EQ(SlotOf(&After::Next), 18);
}

TEST(DataSetSlots, SecondaryInterfacesHaveOneOperationEach) {
  // Each of these interfaces has its own table, so its first operation is at slot 0. OnThreadExit
  // comes right after OnThreadStart.
  EXPECT_EQ(SlotOf(&IDataIcon::GetEmotionIcon), 0);
  EXPECT_EQ(SlotOf(&IQ7DecisionListener::OnDecision), 0);
  EXPECT_EQ(SlotOf(&IPhyLoadConfig::IsPhysicsLoadName), 0);
  EXPECT_EQ(SlotOf(&IThreadExitCallback::OnThreadStart), 0);
  EXPECT_EQ(SlotOf(&IThreadExitCallback::OnThreadExit), 1);
}

TEST(DataSetLayouts, MotionIdSitsAtOffsetEight) {
  // The id starts 8 bytes in, so the name and any padding take the first 8 bytes.
  EXPECT_EQ(offsetof(RolePartMotionId, id), 8u);
  EXPECT_EQ(offsetof(MeshRecord, id), 0u);
  // keep fills the last four bytes of the record, with id at the start.
  EXPECT_EQ(offsetof(MeshRecord, keep), sizeof(MeshRecord) - 4);
}

// The hash runs h = h * 131 + byte over the name, with each byte taken as signed, then clears the
// top bit.
TEST(ResourceHashes, KnownAnswers) {
  struct Case {
    const char* name;
    uint32_t id;
  } const cases[] = {
      {"", 0u},
      {"a", 97u},
      {"\x80", 0x7FFFFF80u},                     // a byte from 0x80 up enters as a negative value
      {"ab", 97u * 131u + 98u},
      {"A", 65u},                                 // no change of case
  };
  // "ab" gives 97 * 131 + 98 = 12805. "\x80" enters as -128, which wraps to 0xFFFFFF80; clearing
  // the top bit leaves 0x7FFFFF80.
  for (const Case& c : cases) EXPECT_EQ(dataset::HashResName(c.name), c.id) << c.name;
  // A null name hashes to 0, like the empty name.
  EXPECT_EQ(dataset::HashResName(nullptr), 0u);
  // The top bit is always cleared, whatever the wrap-around left there.
  EXPECT_EQ(dataset::HashResName("mesh/a_very_long_file_name_that_wraps.msh") & 0x80000000u, 0u);
}

TEST(ResourceHashes, AnimationKeyRunsOverFileThenName) {
  // This key multiplies by 33 instead of 131, and it keeps the top bit.
  EXPECT_EQ(dataset::AniKey("", ""), 0u);
  EXPECT_EQ(dataset::AniKey("a", ""), 97u);
  EXPECT_EQ(dataset::AniKey("a", "b"), 97u * 33u + 98u);
  // The name continues the run straight after the file, with no separator, so "a"+"b" gives the
  // same key as "ab"+"".
  EXPECT_EQ(dataset::AniKey("a", "b"), dataset::AniKey("ab", ""));
  // Here -128 wraps to 0xFFFFFF80, and the top bit stays set because this key applies no mask.
  EXPECT_EQ(dataset::AniKey("\x80", ""), 0xFFFFFF80u);  // signed byte, no mask
}

}  // namespace
