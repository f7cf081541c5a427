// Stress of the data set through fennick.dll: random queries of every kind,
// releases, decisions, Reload(0) and frames while both data threads load and
// the recording control serves downloads (the file placed, the package
// completed, the file sometimes taken away again), on a fast clock so that
// the unload checks run too. It ends with Release while jobs are in flight:
// no engine object may stay alive, and nothing may crash.
//   STRESS_SECONDS: how long (default 30); STRESS_SEED repeats a run.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "dataset/res_hash.h"
#include "game_client.h"
#include "recording_control.h"

namespace {

using client::GameClient;

unsigned EnvNumber(const char* name, unsigned fallback) {
  const char* value = std::getenv(name);
  return value && *value ? static_cast<unsigned>(std::strtoul(value, nullptr, 10)) : fallback;
}

// The files the control serves, each its own package.
struct Served {
  const char* file;
  int package;
};
const Served kServed[] = {{"mesh2.q7m", 1}, {"scene31.q7s", 2}, {"c.q7a", 3}};

// The recording control whose core serves downloads in its Update, as the
// real core finishes them (Reload's wait for idle threads runs the core too):
// each waiting registration not yet served gets its file placed and its
// package completed, on average in the third Update after it came.
class ServingControl final : public dataset_testing::RecordingControl {
 public:
  ServingControl(const client::CopiedFolder& root, std::mt19937& random) {
    onUpdate = [this, &root, &random] {
      if (served_ == waitings.size() || random() % 3 != 0) return;
      for (; served_ < waitings.size(); ++served_) {
        for (const Served& s : kServed) {
          if (waitings[served_].package != PackageOf(s.package)) continue;
          testfs::WriteWholeFile(base::NarrowToWide(root.Path(s.file), CP_ACP), s.file);
          CompletePackage(s.package);
          ++served;
        }
      }
    };
  }
  unsigned served = 0;

 private:
  size_t served_ = 0;
};

TEST(GameClientStress, RandomWorkThenReleaseMidLoad) {
  const unsigned seconds = EnvNumber("STRESS_SECONDS", 30);
  const unsigned seed = EnvNumber("STRESS_SEED", GetTickCount());
  std::printf("stress: %u s, seed %u (STRESS_SEED repeats it)\n", seconds, seed);
  std::fflush(stdout);
  std::mt19937 random(seed);
  auto chance = [&](unsigned percent) { return random() % 100 < percent; };

  client::CopiedFolder root("gameroot");
  auto* control = new ServingControl(root, random);
  for (const Served& s : kServed) control->MapResource(dataset::HashResName(s.file), s.package);
  {
    GameClient game(root.Path());
    ASSERT_TRUE(game.Ok()) << client::EngineLog();
    game.UseControl(control);
    CGameDataSet* set = game.Set();
    set->SetCheckInterval(200);
    set->SetUnloadTimeouts(300, 300, 300, 300);
    LumiskTest_SetTime(0xFFFF0000u);  // the clock wraps during the run
    IQ7DecisionListener* decisions = game.DecisionListener();

    const char* const rolePartNames[] = {"Body", "Arm", "Head", "Leg", "Nope"};
    const uint64_t motionIds[] = {(1ull << 32) | 5, 6, 7};
    const char* const decided[] = {"mesh2.q7m", "MESH2.Q7M", "scene31.q7s", "absent.q7m"};
    unsigned frames = 0;
    const ULONGLONG end = GetTickCount64() + seconds * 1000ull;
    while (GetTickCount64() < end) {
      for (int op = random() % 6; op > 0; --op) {
        const uint32_t exigence = random() % 4;
        const uint32_t keep = chance(10) ? kKeepForever : (chance(50) ? 0 : random() % 1000);
        switch (random() % 12) {
          case 0: set->QueryMesh(1 + random() % 3, exigence, keep); break;
          case 1: set->QueryTexture(chance(80) ? 21 : 22, exigence, keep); break;
          case 2: set->QueryEffect(chance(80) ? 11 : 12, exigence, keep); break;
          case 3: set->QueryScene(chance(80) ? 31 : 32, exigence, keep); break;
          case 4: {
            // Exigence 1 of an animation under way waits up to 3 s: background only.
            const char* name = chance(50) ? "walk" : "run";
            set->QueryAni("ini/anims.txt", name, exigence == 1 ? 0 : exigence, keep);
            break;
          }
          case 5: set->QueryMotion(rolePartNames[random() % 5], motionIds[random() % 3], exigence, keep); break;
          case 6: set->ReleaseTexture(21); break;
          case 7: set->ReleaseScene(31); break;
          case 8: {
            const RolePartMotionId motion = {rolePartNames[random() % 2], motionIds[random() % 3]};
            set->ReleaseMotion(&motion);
            break;
          }
          case 9: {
            const AniFileName ani = {"ini/anims.txt", chance(50) ? "walk" : "run"};
            set->ReleaseAni(&ani);
            break;
          }
          case 10: decisions->OnDecision(decided[random() % 4]); break;
          case 11:
            if (chance(5)) set->Reload(0, 0);
            break;
        }
      }
      game.Frame();
      ++frames;
      LumiskTest_AdvanceTime(random() % 60);
      // Now and then a served file goes again, so that later jobs ask anew.
      if (chance(3)) DeleteFileA(root.Path(kServed[random() % 3].file).c_str());
    }
    // Release while jobs are in flight: queued, submitted, some loading.
    for (uint32_t id : {1u, 2u, 3u}) set->QueryMesh(id, 0, 0);
    set->QueryTexture(21, 2, 0);
    set->QueryScene(31, 0, 0);
    set->QueryMotion("Body", (1ull << 32) | 5, 0, 0);
    game.Frame();
    std::printf("stress: %u frames, %u downloads served, %u appends\n", frames, control->served,
                static_cast<unsigned>(control->appends.size()));
    game.ShutDown();
  }
  delete control;
  for (uint32_t kind = kDataObjTexture; kind <= kDataObjScene; ++kind) {
    EXPECT_EQ(LumiskTest_LiveObjects(kind), 0) << "kind " << kind << ", seed " << seed;
  }
}

}  // namespace
