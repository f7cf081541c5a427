// Shared engine objects against the lumisk stand-in: one object per file and
// kind, reference counts, the race of two creating threads settled by the
// second look-up, release by object and the release of everything left.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <thread>

#include "HvPackage.h"
#include "dataset/shared_objects.h"
#include "engine_test_controls.h"
#include "lumisk.h"
#include "temp_folder.h"
#include "time_factor.h"

namespace {

std::string LogText() {
  char text[8192];
  LumiskTest_LogText(0, text, sizeof text);
  return text;
}

bool WaitForHeld(const char* file, int count) {
  const DWORD start = GetTickCount();
  while (LumiskTest_HeldCount(file) < count) {
    if (GetTickCount() - start > testtime::Scaled(5000)) return false;
    Sleep(1);
  }
  return true;
}

// Each case gets a fresh package system over a temporary folder with one file per kind, and an
// empty log. TearDown releases everything, then checks that no object of any kind from texture to
// scene is still live, so a leak in any case fails there.
class SharedObjectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(HvPackagesInit(root_.Narrow().c_str(), nullptr), HVP_OK);
    for (const wchar_t* name : {L"tex.dds", L"fx.eff", L"mesh.q7m", L"walk.mot", L"hall.scn"})
      ASSERT_TRUE(testfs::WriteWholeFile(root_.Wide(name), "bytes"));
    LumiskTest_ClearLog();
  }
  void TearDown() override {
    objects_.ReleaseAll();
    for (uint32_t kind = kDataObjTexture; kind <= kDataObjScene; ++kind) EXPECT_EQ(LumiskTest_LiveObjects(kind), 0) << kind;
    HvPackagesShutdown();
  }
  testfs::TempFolder root_;
  dataset::SharedEngineObjects objects_;
};

// Two creates of one file give one object with a count of 2. The first release returns false and
// the object stays live; the second returns true and frees it (2 → 1 → 0).
TEST_F(SharedObjectsTest, SameFileGivesSameObjectAndOnlyTheLastReleaseFreesIt) {
  C3DTexture* first = objects_.CreateTexture("tex.dds", false);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(objects_.CreateTexture("tex.dds", false), first);
  EXPECT_EQ(objects_.References(kDataObjTexture, "tex.dds"), 2);
  EXPECT_FALSE(objects_.ReleaseTexture(first));
  EXPECT_EQ(LumiskTest_LiveObjects(kDataObjTexture), 1);
  EXPECT_TRUE(objects_.ReleaseTexture(first));
  EXPECT_EQ(LumiskTest_LiveObjects(kDataObjTexture), 0);
  EXPECT_EQ(objects_.References(kDataObjTexture, "tex.dds"), 0);
}

// A mesh comes with a motion attached to it and carries the property text it was given. A second
// create returns the same mesh and the same motion. The motion is freed with the mesh and is not
// counted under kDataObjMotion.
TEST_F(SharedObjectsTest, MeshHasItsOwnDefaultMotionFreedWithIt) {
  C3DMotion* motion = nullptr;
  C3DObj* mesh = objects_.CreateMesh("mesh.q7m", "prop text", nullptr, &motion, false);
  ASSERT_NE(mesh, nullptr);
  ASSERT_NE(motion, nullptr);
  LumiskObjectInfo info{};
  ASSERT_TRUE(LumiskTest_GetObjectInfo(mesh, &info));
  EXPECT_EQ(info.attachedMotion, motion);
  EXPECT_STREQ(info.property, "prop text");
  // The default motion is not shared through the motion maps.
  EXPECT_EQ(objects_.References(kDataObjMotion, "mesh.q7m"), 0);
  C3DMotion* again = nullptr;
  EXPECT_EQ(objects_.CreateMesh("mesh.q7m", nullptr, nullptr, &again, false), mesh);
  EXPECT_EQ(again, motion);
  EXPECT_FALSE(objects_.ReleaseMesh(mesh));
  EXPECT_TRUE(objects_.ReleaseMesh(mesh));
  EXPECT_EQ(LumiskTest_LiveObjects(kDataObjMesh), 0);
  EXPECT_EQ(LumiskTest_LiveObjects(kDataObjMotion), 0);
}

// Creating with force reload set reloads the existing effect once in place and returns it; the
// reference count stays at 1.
TEST_F(SharedObjectsTest, ForceReloadReloadsInPlaceWithoutReference) {
  C3DEffect* effect = objects_.CreateEffect("fx.eff", false);
  ASSERT_NE(effect, nullptr);
  EXPECT_EQ(objects_.CreateEffect("fx.eff", true), effect);
  EXPECT_EQ(objects_.References(kDataObjEffect, "fx.eff"), 1);
  LumiskObjectInfo info{};
  ASSERT_TRUE(LumiskTest_GetObjectInfo(effect, &info));
  EXPECT_EQ(info.reloads, 1u);
}

// Each failing create returns null and leaves exactly its own message plus a newline in the log.
// Releasing a scene already released, or a null texture, returns false.
TEST_F(SharedObjectsTest, FailuresAndUnknownObjectsAreLogged) {
  struct Case {
    const char* what;
    void* (*run)(dataset::SharedEngineObjects&);
    const char* message;
  } const cases[] = {
      {"texture", [](dataset::SharedEngineObjects& o) -> void* { return o.CreateTexture("none.dds", false); },
       "create texture [none.dds] failed."},
      {"effect", [](dataset::SharedEngineObjects& o) -> void* { return o.CreateEffect("none.eff", false); },
       "Error: CreateNew3DEffect(none.eff) failed."},
      {"scene", [](dataset::SharedEngineObjects& o) -> void* { return o.CreateScene("none.scn"); },
       "Error: CreateNew3DScene(none.scn) failed."},
      {"mesh", [](dataset::SharedEngineObjects& o) -> void* { return o.CreateMesh("none.q7m", nullptr, nullptr, nullptr, false); },
       "create Mesh [none.q7m] failed."},
      {"motion", [](dataset::SharedEngineObjects& o) -> void* { return o.CreateMotion("none.mot", false); },
       "3d motion [none.mot] create error."},
  };
  for (const Case& c : cases) {
    LumiskTest_ClearLog();
    EXPECT_EQ(c.run(objects_), nullptr) << c.what;
    EXPECT_EQ(LogText(), std::string(c.message) + "\n") << c.what;
  }
  C3DScene* scene = objects_.CreateScene("hall.scn");
  ASSERT_NE(scene, nullptr);
  ASSERT_TRUE(objects_.ReleaseScene(scene));
  LumiskTest_ClearLog();
  EXPECT_FALSE(objects_.ReleaseScene(scene));  // no longer entered (the address is only compared)
  EXPECT_EQ(LogText(), "Fail to find C3DScene in m_mapResSceneNameDB when release!\n");
  EXPECT_FALSE(objects_.ReleaseTexture(nullptr));
}

TEST_F(SharedObjectsTest, TwoThreadsCreatingTheSameFileEndWithOneObjectAndTwoReferences) {
  LumiskTest_HoldCreation("walk.mot");
  C3DMotion* results[2] = {};
  std::thread first([&] { results[0] = objects_.CreateMotion("walk.mot", false); });
  ASSERT_TRUE(WaitForHeld("walk.mot", 1));
  std::thread second([&] { results[1] = objects_.CreateMotion("walk.mot", false); });
  // Both passed the first look-up and create outside the lock.
  const bool bothHeld = WaitForHeld("walk.mot", 2);
  LumiskTest_OpenGate("walk.mot");
  first.join();
  second.join();
  // bothHeld is asserted only after the gate opens and both threads are joined. A failed wait
  // therefore cannot leave a thread blocked at the gate or a std::thread unjoined.
  ASSERT_TRUE(bothHeld);
  ASSERT_NE(results[0], nullptr);
  EXPECT_EQ(results[0], results[1]);
  EXPECT_EQ(objects_.References(kDataObjMotion, "walk.mot"), 2);
  EXPECT_EQ(LumiskTest_LiveObjects(kDataObjMotion), 1);  // the loser's motion was released
}

// ReleaseAll frees every object whatever its count, including a texture created twice and a mesh's
// own motion, and it resets the counts to 0.
TEST_F(SharedObjectsTest, ReleaseAllLeavesNoObjectWhateverTheCounts) {
  C3DMotion* motion = nullptr;
  ASSERT_NE(objects_.CreateMesh("mesh.q7m", nullptr, nullptr, &motion, false), nullptr);
  ASSERT_NE(objects_.CreateTexture("tex.dds", false), nullptr);
  ASSERT_NE(objects_.CreateTexture("tex.dds", false), nullptr);
  ASSERT_NE(objects_.CreateMotion("walk.mot", false), nullptr);
  objects_.ReleaseAll();
  for (uint32_t kind = kDataObjTexture; kind <= kDataObjScene; ++kind) EXPECT_EQ(LumiskTest_LiveObjects(kind), 0) << kind;
  EXPECT_EQ(objects_.References(kDataObjTexture, "tex.dds"), 0);
}

}  // namespace
