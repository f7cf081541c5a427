// Resource demands over the "demandroot" fixture main folder: the file names
// a demand resolves to (set order, each once, the messages of what is
// missing), SynchronizeGameData's hand-over and the five checks against the
// packed file system.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "HvPackage.h"
#include "data_set_fixture.h"
#include "dataset/demand_checks.h"
#include "gamedb/game_db_pack.h"

namespace {

using dataset::CGameDataSetX;

// The value is 0x100000005, so the high half is set: a lookup that kept only the low 32 bits would
// see 5 instead.
constexpr uint64_t kWalkMotion = (uint64_t{1} << 32) | 5;  // motion/walk.q7a, present
constexpr uint64_t kGoneMotion = 6;                         // motion/gone.q7a, missing
constexpr const char* kAnims = "ini/anims.txt";
// This name is 5 + 300 + 4 = 309 characters, past 255, and it ends in the mixed-case ".Msk".
const std::string kLongMask = "anim/" + std::string(300, 'x') + ".Msk";

// Each helper returns the text captured so far on one of the fixture's two log channels. SetUp and
// each case clear that text, so a comparison sees only the messages of the current case.
std::string DebugLog() { return dataset_testing::LogText(dataset_testing::kDebugMsg); }
std::string ErrorLog() { return dataset_testing::LogText(dataset_testing::kLogMsg); }

// A game client's demand: whatever the test puts in, and what it was told.
class TestDemand : public dataset::CResourceCheckDemain {
 public:
  // These are what the demand hands out through its getters, and each test fills only the kinds it
  // needs.
  std::vector<const char*> effects;
  std::vector<AniFileName> anis;
  std::vector<uint32_t> objects;
  std::vector<RolePartItemId> roleParts;
  std::vector<RolePartMotionId> motions;
  std::vector<const char*> files;

  // These record what OnFileList was given, so a test can tell whether it was reached and with
  // what.
  int fileListCalls = 0;
  std::vector<std::string> listed;
  uint32_t listedUserValue = 0;

  int GetEffectCount() override { return static_cast<int>(effects.size()); }
  // at() throws std::out_of_range for an index at or past the count, so a caller that reads beyond
  // its count fails the test instead of reading garbage.
  const char* GetEffect(int i) override { return effects.at(i); }
  int GetAniCount() override { return static_cast<int>(anis.size()); }
  AniFileName GetAni(int i) override { return anis.at(i); }
  int GetObjCount() override { return static_cast<int>(objects.size()); }
  uint32_t GetObj(int i) override { return objects.at(i); }
  int GetRolePartCount() override { return static_cast<int>(roleParts.size()); }
  RolePartItemId GetRolePart(int i) override { return roleParts.at(i); }
  int GetMotionCount() override { return static_cast<int>(motions.size()); }
  RolePartMotionId GetMotion(int i) override { return motions.at(i); }
  int GetFileCount() override { return static_cast<int>(files.size()); }
  const char* GetFile(int i) override { return files.at(i); }
  // Each name is copied into a std::string, so the test can check the list after the call returns
  // without holding the caller's pointers.
  void OnFileList(int count, const char** names, uint32_t userValue) override {
    ++fileListCalls;
    listed.assign(names, names + count);
    listedUserValue = userValue;
  }
};

class DemandTest : public ::testing::Test {
 protected:
  // Packages come up over the fixture root first, then the tables are loaded from the pack into
  // set_. The pack is closed again before the tests run, so they work only from what set_ loaded.
  // Clearing the log last keeps the start-up messages out of every test's comparison.
  void SetUp() override {
    const std::string root = dataset_testing::FixtureFolder("demandroot");
    ASSERT_EQ(HvPackagesInit(root.c_str(), nullptr), HVP_OK);
    gamedb::CGameDBPack& pack = gamedb::CGameDBPack::GetInstance();
    ASSERT_TRUE(pack.Open(root.c_str()));
    set_.Db().LoadPackedTables();
    pack.Close();
    LumiskTest_ClearLog();
  }
  // This ends the package system that SetUp brought up with HvPackagesInit.
  void TearDown() override { HvPackagesShutdown(); }

  // GameDataSynchronize's result and the names it listed.
  int Collect(TestDemand& demand, std::vector<std::string>* names) {
    std::set<std::string> files;
    std::vector<const char*> list;
    // The set holds each file name once, in sorted order. The list gives the same names as C
    // strings, and the result says whether anything was collected.
    const int result = dataset::GameDataSynchronize(set_, &demand, files, list);
    // The names are copied into strings here, before files and list go out of scope at return.
    names->assign(list.begin(), list.end());
    // On kSyncFiles the list has one entry per set member; otherwise it is empty. For objects {5,
    // 6}, both hold four names.
    EXPECT_EQ(list.size(), result == dataset::kSyncFiles ? files.size() : 0u);
    return result;
  }

  CGameDataSetX set_;
};

struct CollectCase {
  const char* name;
  std::function<void(TestDemand&)> fill;
  std::vector<std::string> files;  // empty: nothing collected
  const char* debugLog;            // every DebugMsg line
};

TEST_F(DemandTest, DemandsResolveToTheirFilesInByteOrderEachOnce) {
  // This drops "Msk" and adds "png", so the name stays 309 characters. The png name must keep the
  // whole long stem, not a name cut at 255.
  const std::string longPng = kLongMask.substr(0, kLongMask.size() - 3) + "png";
  const CollectCase cases[] = {
      {"a texture shared by two simple objects is listed once", [](TestDemand& d) { d.objects = {5, 6}; },
       {"obj/one.q7m", "obj/two.q7m", "tex/second.dds", "tex/shared.dds"}, ""},
      {"the extended record wins; its second texture id 0 adds nothing, though texture 0 exists",
       [](TestDemand& d) { d.objects = {9}; }, {"obj/one.q7m", "tex/shared.dds"}, ""},
      {"a second texture that is not 0 is listed", [](TestDemand& d) { d.objects = {40}; },
       {"obj/two.q7m", "tex/second.dds", "tex/shared.dds"}, ""},
      {"a simple object of neither kind", [](TestDemand& d) { d.objects = {99}; }, {},
       "Fail to find 3DSimpleObj [99]\n"},
      {"a part's mesh missing from the table", [](TestDemand& d) { d.objects = {8}; }, {"tex/shared.dds"},
       "Fail to find SimpleObj 3DObj [4]\n"},
      {"an animation's files", [](TestDemand& d) { d.anis = {{kAnims, "walk"}}; }, {"anim/a.q7a", "anim/b.q7a"}, ""},
      {"\".msk\" in lower case gives the png too", [](TestDemand& d) { d.anis = {{kAnims, "maskok"}}; },
       {"anim/Mask.msk", "anim/Mask.png"}, ""},
      {"\".MSK\" in upper case gives the png too", [](TestDemand& d) { d.anis = {{kAnims, "masknopng"}}; },
       {"anim/UP.MSK", "anim/UP.png"}, ""},
      {"a name past 255 characters gets its png whole", [](TestDemand& d) { d.anis = {{kAnims, "longmask"}}; },
       {kLongMask, longPng}, ""},
      {"an animation without files", [](TestDemand& d) { d.anis = {{kAnims, "none"}}; }, {},
       "Fail to find AniIndex [ini/anims.txt - none]\n"},
      {"an effect with one object missing", [](TestDemand& d) { d.effects = {"Glow"}; },
       {"fx/eleven.q7e", "tex/second.dds", "tex/shared.dds"}, "Fail to find Effect 3DObj [12]\n"},
      {"an unknown effect", [](TestDemand& d) { d.effects = {"Nope"}; }, {}, "Fail to find Effect Title [Nope]\n"},
      {"a role-part item with both textures", [](TestDemand& d) { d.roleParts = {{"Body", 7}}; },
       {"obj/one.q7m", "tex/second.dds", "tex/shared.dds"}, ""},
      {"a role-part item whose texture is missing", [](TestDemand& d) { d.roleParts = {{"Body", 8}}; },
       {"obj/gone.q7m"}, "Fail to find RolePart Texture [24]\n"},
      {"an unknown role-part item says nothing", [](TestDemand& d) { d.roleParts = {{"Nobody", 7}, {"Body", 1}}; },
       {}, ""},
      {"a motion", [](TestDemand& d) { d.motions = {{"Body", kWalkMotion}}; }, {"motion/walk.q7a"}, ""},
      {"an unknown motion shows its id signed", [](TestDemand& d) { d.motions = {{"Body", ~uint64_t{1}}}; }, {},
       "Fail to find Role Motion [Body - -2]\n"},
      {"plain files sorted byte-wise, each once",
       [](TestDemand& d) { d.files = {"b.txt", "\xE9.txt", "B.txt", "a.txt", "b.txt", nullptr}; },
       {"B.txt", "a.txt", "b.txt", "\xE9.txt"}, ""},
      {"messages come animations, objects, effects, role parts, motions",
       [](TestDemand& d) {
         // The fields are filled in the reverse of the expected message order, so the order of the
         // log comes from the collector, not from the order the test sets them.
         d.motions = {{"Body", 7}};
         d.roleParts = {{"Body", 8}};
         d.effects = {"Nope"};
         d.objects = {99};
         d.anis = {{kAnims, "none"}};
       },
       {"obj/gone.q7m"},
       "Fail to find AniIndex [ini/anims.txt - none]\nFail to find 3DSimpleObj [99]\n"
       "Fail to find Effect Title [Nope]\nFail to find RolePart Texture [24]\nFail to find Role Motion [Body - 7]\n"},
  };
  for (const CollectCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The log is cleared for each case, because debugLog must equal every DebugMsg line of that
    // case alone.
    LumiskTest_ClearLog();
    TestDemand demand;
    c.fill(demand);
    std::vector<std::string> names;
    // A partly resolved demand still returns kSyncFiles when it found at least one file. For
    // example, "Glow" logs a missing object yet yields three names.
    EXPECT_EQ(Collect(demand, &names), c.files.empty() ? dataset::kSyncNothing : dataset::kSyncFiles);
    EXPECT_EQ(names, c.files);
    EXPECT_EQ(DebugLog(), c.debugLog);
    // GameDataSynchronize only collects and never calls OnFileList; handing the list over is left
    // to SynchronizeGameData.
    EXPECT_EQ(demand.fileListCalls, 0);
  }
}

TEST_F(DemandTest, NullEffectTitleLogsTheAssertionAndIsLookedUp) {
  TestDemand demand;
  // The null title comes first, so the lookup of "Spark" after it shows that one bad entry does
  // not stop the rest.
  demand.effects = {nullptr, "Spark"};
  std::vector<std::string> names;
  EXPECT_EQ(Collect(demand, &names), dataset::kSyncFiles);
  EXPECT_EQ(names, (std::vector<std::string>{"fx/eleven.q7e", "tex/shared.dds"}));
  const std::string error = ErrorLog();
  // rfind with position 0 can only match at index 0, so this checks that the error log starts with
  // the assertion text.
  EXPECT_EQ(error.rfind("\xA1\xEF" "ASSERT(pszEffectTitle != NULL) in ", 0), 0u) << error;
  EXPECT_NE(error.find(" line of data_set_demand\xA1\xEF\n"), std::string::npos) << error;
  // The null title is still looked up, and it is printed as "(null)" in the not-found message.
  EXPECT_EQ(DebugLog(), "Fail to find Effect Title [(null)]\n");
}

TEST_F(DemandTest, SynchronizeHandsTheSortedListToTheDemand) {
  TestDemand demand;
  // The objects and files are given out of order. The listed result merges both kinds in byte
  // order: 'A' (0x41) sorts before 'o', 't' and 'z'.
  demand.objects = {6, 5};
  demand.files = {"zz.txt", "A.txt"};
  EXPECT_EQ(set_.SynchronizeGameData(&demand, 0xC0FFEEu), dataset::kSyncFiles);
  EXPECT_EQ(demand.fileListCalls, 1);
  EXPECT_EQ(demand.listed, (std::vector<std::string>{"A.txt", "obj/one.q7m", "obj/two.q7m", "tex/second.dds",
                                                     "tex/shared.dds", "zz.txt"}));
  // The user value passes through untouched to OnFileList.
  EXPECT_EQ(demand.listedUserValue, 0xC0FFEEu);

  TestDemand unresolved;
  unresolved.objects = {99};
  // With nothing resolved, the demand is never called, not even with an empty list.
  EXPECT_EQ(set_.SynchronizeGameData(&unresolved, 1), dataset::kSyncNothing);
  EXPECT_EQ(unresolved.fileListCalls, 0);
}

// The base class names nothing: 0, and its OnFileList is never reached.
TEST_F(DemandTest, BaseDemandSynchronizesNothing) {
  // Only OnFileList is overridden, so every count comes from the base class.
  struct Watched : dataset::CResourceCheckDemain {
    int calls = 0;
    void OnFileList(int, const char**, uint32_t) override { ++calls; }
  } demand;
  EXPECT_EQ(set_.SynchronizeGameData(&demand, 7), dataset::kSyncNothing);
  EXPECT_EQ(demand.calls, 0);
  // A null demand is accepted and gives kSyncNothing as well.
  EXPECT_EQ(set_.SynchronizeGameData(nullptr, 7), dataset::kSyncNothing);
  EXPECT_EQ(DebugLog(), "");
}

struct CheckCase {
  const char* name;
  std::function<bool(CGameDataSetX&)> check;
  bool present;
};

TEST_F(DemandTest, ChecksAskThePackedFileSystemForEveryFile) {
  // These are static so the capture-less lambdas below can refer to them. noFile and emptyName are
  // argument shapes that must be refused.
  static const AniFileName walk{kAnims, "walk"}, none{kAnims, "none"}, maskOk{kAnims, "maskok"},
      maskNoPng{kAnims, "masknopng"}, noFile{nullptr, "walk"}, emptyName{kAnims, ""};
  static const RolePartItemId bodyAll{"Body", 7}, bodyGone{"Body", 8}, unknownPart{"Nobody", 7};
  // goneMotion's id resolves but its file is missing. unnamedMotion and nullMotion use the present
  // walk id, so they fail only on the role-part name.
  static const RolePartMotionId walkMotion{"Body", kWalkMotion}, goneMotion{"Body", kGoneMotion},
      unnamedMotion{"", kWalkMotion}, nullMotion{nullptr, kWalkMotion};
  const CheckCase cases[] = {
      {"effect: every file present", [](CGameDataSetX& s) { return s.CheckEffectDemain("Spark"); }, true},
      {"effect: partly resolved, what was found is present",
       [](CGameDataSetX& s) { return s.CheckEffectDemain("Glow"); }, true},
      {"effect: a texture file missing", [](CGameDataSetX& s) { return s.CheckEffectDemain("Dim"); }, false},
      {"effect: null title", [](CGameDataSetX& s) { return s.CheckEffectDemain(nullptr); }, false},
      {"object: two parts, all present", [](CGameDataSetX& s) { return s.Check3DObjDemain(5); }, true},
      {"object: a texture file missing", [](CGameDataSetX& s) { return s.Check3DObjDemain(7); }, false},
      {"object: partly resolved, what was found is present", [](CGameDataSetX& s) { return s.Check3DObjDemain(8); },
       true},
      {"object: unknown", [](CGameDataSetX& s) { return s.Check3DObjDemain(99); }, false},
      {"animation: every file present", [](CGameDataSetX& s) { return s.CheckAniDemain(&walk); }, true},
      {"animation: no files", [](CGameDataSetX& s) { return s.CheckAniDemain(&none); }, false},
      {"animation: .msk with its png", [](CGameDataSetX& s) { return s.CheckAniDemain(&maskOk); }, true},
      {"animation: .MSK without its png", [](CGameDataSetX& s) { return s.CheckAniDemain(&maskNoPng); }, false},
      {"animation: no file", [](CGameDataSetX& s) { return s.CheckAniDemain(&noFile); }, false},
      {"animation: empty name", [](CGameDataSetX& s) { return s.CheckAniDemain(&emptyName); }, false},
      {"animation: null", [](CGameDataSetX& s) { return s.CheckAniDemain(nullptr); }, false},
      {"role part: every file present", [](CGameDataSetX& s) { return s.CheckRolePartDemain(&bodyAll); }, true},
      {"role part: mesh file missing", [](CGameDataSetX& s) { return s.CheckRolePartDemain(&bodyGone); }, false},
      {"role part: unknown", [](CGameDataSetX& s) { return s.CheckRolePartDemain(&unknownPart); }, false},
      {"role part: null", [](CGameDataSetX& s) { return s.CheckRolePartDemain(nullptr); }, false},
      {"motion: present", [](CGameDataSetX& s) { return s.CheckMotionDemain(&walkMotion); }, true},
      {"motion: file missing", [](CGameDataSetX& s) { return s.CheckMotionDemain(&goneMotion); }, false},
      {"motion: empty role-part name", [](CGameDataSetX& s) { return s.CheckMotionDemain(&unnamedMotion); }, false},
      {"motion: null role-part name", [](CGameDataSetX& s) { return s.CheckMotionDemain(&nullMotion); }, false},
      {"motion: null", [](CGameDataSetX& s) { return s.CheckMotionDemain(nullptr); }, false},
  };
  // Each check must answer true exactly when every file it resolved is present in the packed file
  // system.
  for (const CheckCase& c : cases) EXPECT_EQ(c.check(set_), c.present) << c.name;
}

// Arguments refused up front are not collected: nothing is logged or asked.
TEST_F(DemandTest, RefusedArgumentsAreNotCollected) {
  static const AniFileName emptyFile{"", "walk"};
  static const RolePartMotionId unnamed{"", kWalkMotion};
  // The journal is cleared, so the AniGetFileName count below covers only these three calls.
  LumiskTest_ClearJournal();
  EXPECT_FALSE(set_.CheckEffectDemain(""));
  EXPECT_FALSE(set_.CheckAniDemain(&emptyFile));
  EXPECT_FALSE(set_.CheckMotionDemain(&unnamed));
  EXPECT_EQ(DebugLog(), "");
  EXPECT_EQ(ErrorLog(), "");
  // No AniGetFileName entry shows that the empty file name was refused before the animation lookup
  // ran.
  EXPECT_EQ(dataset_testing::CountOf(dataset_testing::JournalText(), "AniGetFileName"), 0);
}

}  // namespace
