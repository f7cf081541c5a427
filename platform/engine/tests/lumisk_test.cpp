// lumisk stand-in: clock, logs, journal, object creation through HvPackage,
// the creation gate and animation file names.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "HvPackage.h"
#include "engine_test_controls.h"
#include "lumisk.h"
#include "temp_folder.h"

namespace {

// Anything past 8191 characters is cut by LumiskTest_LogText; the string ends at the terminator it
// writes.
std::string LogText(int which) {
  char text[8192];
  LumiskTest_LogText(which, text, sizeof text);
  return text;
}

std::string JournalText() {
  char text[8192];
  LumiskTest_JournalText(text, sizeof text);
  return text;
}

class LumiskTest : public ::testing::Test {
 protected:
  // Uses a fresh package root with a 123-byte tex.dds and a mesh.q7m, and clears the logs and
  // journal so each test reads only its own lines.
  void SetUp() override {
    ASSERT_EQ(HvPackagesInit(root_.Narrow().c_str(), nullptr), HVP_OK);
    ASSERT_TRUE(testfs::WriteWholeFile(root_.Wide(L"tex.dds"), std::string(123, 't')));
    ASSERT_TRUE(testfs::WriteWholeFile(root_.Wide(L"mesh.q7m"), "mesh"));
    LumiskTest_ClearLog();
    LumiskTest_ClearJournal();
  }
  void TearDown() override { HvPackagesShutdown(); }
  testfs::TempFolder root_;
};

// 0xFFFFFFF0 + 0x20 = 0x100000010, which keeps its low 32 bits: 0x10.
TEST(LumiskClock, SetAndAdvanceWrapIn32Bits) {
  LumiskTest_SetTime(0xFFFFFFF0u);
  EXPECT_EQ(TimeGetTime(), 0xFFFFFFF0u);
  LumiskTest_AdvanceTime(0x20);
  EXPECT_EQ(TimeGetTime(), 0x10u);
}

TEST(LumiskLogs, LogAndDebugLinesAreCapturedApart) {
  LumiskTest_ClearLog();
  LogMsg("error %d in %s", 7, "x");
  DebugMsg("trace %u", 3u);
  EXPECT_EQ(LogText(0), "error 7 in x\n");
  EXPECT_EQ(LogText(1), "trace 3\n");
  // The length of the whole text comes back even when the buffer is short.
  char small[4];
  // "error 7 in x" is 12 characters plus '\n', giving 13. The 4-byte buffer holds 3 of them and
  // the terminator.
  EXPECT_EQ(LumiskTest_LogText(0, small, sizeof small), 13u);
  EXPECT_STREQ(small, "err");
}

TEST(LumiskJournal, CallsWithArgumentsAndThread) {
  LumiskTest_ClearJournal();
  SetAsArabicAlignRight();
  std::thread([] { SetRenderThreadContext(42); }).join();
  InitStyleFontDesc("Normal", "Arial", 1, 16);
  const std::string journal = JournalText();
  const std::string self = "thread=" + std::to_string(GetCurrentThreadId());
  EXPECT_NE(journal.find("SetAsArabicAlignRight() " + self + "\n"), std::string::npos) << journal;
  EXPECT_NE(journal.find("SetRenderThreadContext(42) thread="), std::string::npos) << journal;
  // The journal line for the other thread carries that thread's id, not this one's.
  EXPECT_EQ(journal.find("SetRenderThreadContext(42) " + self), std::string::npos) << journal;
  // The two numbers are journaled in hex, so 16 shows as 0x10.
  EXPECT_NE(journal.find("InitStyleFontDesc(Normal,Arial,0x1,0x10)"), std::string::npos) << journal;
}

TEST_F(LumiskTest, CreationNeedsTheFileAndReadsIt) {
  const int live = LumiskTest_LiveObjects(kDataObjTexture);
  EXPECT_EQ(TextureCreate("missing.dds"), nullptr);
  EXPECT_EQ(TextureCreate(nullptr), nullptr);
  // A parent path is refused by HvFCheck, so no object is made.
  EXPECT_EQ(TextureCreate("..\\tex.dds"), nullptr);
  // Lookup ignores case, but the info keeps the name exactly as passed.
  C3DTexture* texture = TextureCreate("TEX.dds");
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(LumiskTest_LiveObjects(kDataObjTexture), live + 1);
  LumiskObjectInfo info;
  ASSERT_TRUE(LumiskTest_GetObjectInfo(texture, &info));
  EXPECT_EQ(info.kind, kDataObjTexture);
  EXPECT_EQ(info.bytes, 123u);
  EXPECT_STREQ(info.file, "TEX.dds");
  EXPECT_TRUE(texture->Reload("TEX.dds"));
  ASSERT_TRUE(LumiskTest_GetObjectInfo(texture, &info));
  EXPECT_EQ(info.reloads, 1u);
  texture->Release();
  EXPECT_EQ(LumiskTest_LiveObjects(kDataObjTexture), live);
  // After Release the object's info is gone.
  EXPECT_FALSE(LumiskTest_GetObjectInfo(texture, &info));
}

TEST_F(LumiskTest, MeshTakesMotionAndPropertyAndMotionAnswersInUse) {
  C3DObj* mesh = MeshCreate("mesh.q7m", nullptr);
  // Any existing file will do for creation, so the motion reuses the mesh file.
  C3DMotion* motion = MotionCreate("mesh.q7m", false);
  ASSERT_NE(mesh, nullptr);
  ASSERT_NE(motion, nullptr);
  mesh->AttachMotion(motion);
  mesh->ApplyProperty("alpha=1");
  LumiskObjectInfo info;
  ASSERT_TRUE(LumiskTest_GetObjectInfo(mesh, &info));
  EXPECT_EQ(info.attachedMotion, motion);
  EXPECT_STREQ(info.property, "alpha=1");
  EXPECT_FALSE(motion->IsInUse());
  EXPECT_TRUE(LumiskTest_SetInUse(motion, true));
  EXPECT_TRUE(motion->IsInUse());
  motion->Release();
  mesh->Release();
}

TEST_F(LumiskTest, GateHoldsCreationUntilOpened) {
  LumiskTest_HoldCreation("tex.dds");
  C3DTexture* created = nullptr;
  // The hold is in lower case and the creation in mixed case; both are lowered, so the gate still
  // stops it.
  std::thread creator([&] { created = TextureCreate("Tex.DDS"); });
  ASSERT_TRUE(LumiskTest_WaitHeld("tex.dds", 5000));
  EXPECT_EQ(created, nullptr);
  LumiskTest_OpenGate("tex.dds");
  creator.join();
  ASSERT_NE(created, nullptr);
  created->Release();
}

TEST_F(LumiskTest, AnimationFileNamesAtMost64) {
  std::string many = "crowd=";
  for (int i = 0; i < 70; ++i) many += (i ? "," : "") + std::string("f") + std::to_string(i) + ".q7a";
  // Mixes "\r\n" and "\n" endings and adds a 70-name crowd line to check the limit of 64.
  ASSERT_TRUE(testfs::WriteWholeFile(root_.Wide(L"anims.txt"), "walk=a.q7a,b.q7a\r\nrun=c.q7a\n" + many + "\n"));
  const char* names[70] = {};
  EXPECT_EQ(AniGetFileName("anims.txt", "walk", names, 64), 2);
  EXPECT_STREQ(names[0], "a.q7a");
  EXPECT_STREQ(names[1], "b.q7a");
  EXPECT_EQ(AniGetFileName("anims.txt", "crowd", names, 70), 64);
  EXPECT_STREQ(names[63], "f63.q7a");
  // Slots past the returned count keep the null from the initialiser.
  EXPECT_EQ(names[64], nullptr);
  EXPECT_EQ(AniGetFileName("anims.txt", "crowd", names, 3), 3);
  EXPECT_EQ(AniGetFileName("anims.txt", "swim", names, 64), 0);
  EXPECT_EQ(AniGetFileName("nofile.txt", "walk", names, 64), 0);
  EXPECT_EQ(AniCreate("anims.txt", "swim"), nullptr);
  CAni* ani = AniCreate("anims.txt", "run");
  ASSERT_NE(ani, nullptr);
  // The count is 1 only while no other animation object is alive.
  EXPECT_EQ(LumiskTest_LiveObjects(kDataObjAni), 1);
  ani->Release();
  EXPECT_EQ(LumiskTest_LiveObjects(kDataObjAni), 0);
}

}  // namespace
