// fennick.dll as the game client uses it: queries answered within frames,
// the client's own job kind handed back through LoadFinish on the game thread,
// CCorvathObj made by the client through the DLL's class export, downloads
// through a recording network control, and no engine object left alive after
// the game's shut-down order.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "dataset/res_hash.h"
#include "game_client.h"
#include "recording_control.h"

namespace {

using client::ClientJob;
using client::GameClient;

struct MeshRow {
  const char* name;
  uint32_t id;
  uint32_t exigence;
  bool loads;  // mesh1.q7m is in the main folder; mesh2.q7m nowhere
};

const MeshRow kMeshRows[] = {
    {"PresentInBackground", 1, 0, true},
    {"PresentAtOnceAfterItsFrame", 1, 1, true},
    {"PresentExigence3", 1, 3, true},
    {"MissingStaysNull", 2, 0, false},
};

TEST(GameClient, MeshQueriesWithinFrames) {
  for (const MeshRow& row : kMeshRows) {
    SCOPED_TRACE(row.name);
    {
      GameClient game(client::FixtureFolder("gameroot"));
      ASSERT_TRUE(game.Ok()) << client::EngineLog();
      C3DObj* mesh = game->QueryMesh(row.id, row.exigence, 0);
      if (row.loads) {
        EXPECT_TRUE(game.FramesUntil([&] { return (mesh = game->QueryMesh(row.id, row.exigence, 0)) != nullptr; }));
        LumiskObjectInfo info{};
        ASSERT_TRUE(LumiskTest_GetObjectInfo(mesh, &info));
        EXPECT_STREQ(info.file, "mesh1.q7m");
        EXPECT_NE(info.creatorThread, GetCurrentThreadId());
        EXPECT_EQ(LumiskTest_LiveObjects(kDataObjMesh), 1);
        const MeshRecord* record = game->FindLoadedMesh(row.id);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->mesh, mesh);
        EXPECT_EQ(record->defaultMotion, info.attachedMotion);
      } else {
        EXPECT_TRUE(game.FramesUntil(
            [&] { return client::EngineLog().find("create Mesh [mesh2.q7m] failed.") != std::string::npos; }))
            << client::EngineLog();
        game.Frame();
        EXPECT_EQ(game->QueryMesh(row.id, row.exigence, 0), nullptr);
      }
    }
    EXPECT_EQ(client::LiveEngineObjects(), 0);
  }
}

// The client's own job: queued for the next frame, loaded on a data thread
// while frames go on, handed back through LoadFinish on the game thread and
// never freed by the data set.
TEST(GameClient, OwnJobKindComesBackThroughLoadFinish) {
  GameClient game(client::FixtureFolder("gameroot"));
  ASSERT_TRUE(game.Ok());
  ClientJob job(2);
  EXPECT_EQ(GameDataSet_LoadQ7DomainResource(&job), &job);
  EXPECT_TRUE(game.FramesUntil([&] { return job.loading.load(); }));
  for (int frame = 0; frame < 5; ++frame) game.Frame();  // a job in Load holds no frame up
  EXPECT_EQ(job.finishes.load(), 0);
  C3DObj* mesh = nullptr;
  job.Let();
  EXPECT_TRUE(game.FramesUntil([&] { return job.finishes == 1; }));
  EXPECT_EQ(job.finishThread.load(), GetCurrentThreadId());
  EXPECT_EQ(job.releases.load(), 0);
  EXPECT_TRUE(game.FramesUntil([&] { return (mesh = game->QueryMesh(1, 0, 0)) != nullptr; }));
}

// CCorvathObj through the DLL's class export: a mesh job loaded at once on the
// first data thread, the client's to destroy; what it created goes with the
// data set's Release.
TEST(GameClient, CorvathObjThroughTheClassExport) {
  {
    GameClient game(client::FixtureFolder("gameroot"));
    ASSERT_TRUE(game.Ok());
    CCorvathObj* job = new CCorvathObj(1, kDataObjMesh, "index", 1);
    EXPECT_STREQ(job->GetIndex(), "index");
    EXPECT_EQ(GameDataSet_LoadQ7DomainResource(job), job);
    ASSERT_NE(job->QueryMesh(), nullptr);
    EXPECT_NE(job->QueryMotion(), nullptr);  // the mesh's default motion
    EXPECT_EQ(job->NetStatusValue(), kNetNone);
    EXPECT_EQ(LumiskTest_LiveObjects(kDataObjMesh), 1);
    job->CorvathRelease();
  }
  EXPECT_EQ(client::LiveEngineObjects(), 0);
}

// A missing file: the job's download request reaches the control in a frame,
// the package is completed with the file placed, and the mesh comes back.
TEST(GameClient, DownloadThroughTheControl) {
  client::CopiedFolder root("gameroot");
  auto* control = new dataset_testing::RecordingControl();
  {
    GameClient game(root.Path());
    ASSERT_TRUE(game.Ok());
    game.UseControl(control);
    control->MapResource(dataset::HashResName("mesh2.q7m"), 1);
    EXPECT_EQ(game->QueryMesh(2, 0, 0), nullptr);
    ASSERT_TRUE(game.FramesUntil([&] { return !control->waitings.empty(); }));
    EXPECT_EQ(control->appends.size(), 1u);
    EXPECT_EQ(control->waitings[0].package, control->PackageOf(1));
    EXPECT_EQ(control->waitings[0].count, 1);
    for (int frame = 0; frame < 5; ++frame) game.Frame();
    EXPECT_EQ(game->QueryMesh(2, 0, 0), nullptr);  // still waiting
    ASSERT_TRUE(testfs::WriteWholeFile(base::NarrowToWide(root.Path("mesh2.q7m"), CP_ACP), "mesh two"));
    control->CompletePackage(1);
    EXPECT_TRUE(game.FramesUntil([&] { return game->QueryMesh(2, 0, 0) != nullptr; })) << client::EngineLog();
    EXPECT_TRUE(control->cancels.empty());
  }
  delete control;
  EXPECT_EQ(client::LiveEngineObjects(), 0);
}

}  // namespace
