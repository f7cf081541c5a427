// A cancel in each phase of the road, given at a point the road is held at
// (a test hook, or a state of the peers), and the cancel thread's own steps.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <memory>
#include <thread>

#include "base/text.h"
#include "http_test_support.h"
#include "download/test_settings.h"
#include "launcher/launcher_env.h"
#include "launcher/patch/game_update.h"
#include "launcher/patch/p2p_pipe.h"
#include "launcher/patch/patch_query.h"
#include "launcher/patch/road_test_settings.h"
#include "launcher/patch/stop_mark.h"
#include "launcher/patch/update_threads.h"
#include "peers.h"
#include "road_fixture.h"

namespace launcher {
namespace {

using patchtest::RecordingHost;
using patchtest::RoadFolder;

// A silent server holds the road in its collection; the connects to the
// peers get the time a loaded machine may need.
class CancelTest : public patchtest::RoadSettingsTest {
 protected:
  // These go to the download layer's test settings; the 20 s receive wait is longer than the 15 s
  // limit checked below, so the silent-server row passes only if the cancel cuts the wait short.
  void SetUp() override {
    RoadSettingsTest::SetUp();
    down::MutableTestSettings().recvTimeoutMs = 20000;
    down::MutableTestSettings().connectTimeoutMs = 5000;
  }
};

// The hook runs the cancel thread's procedure at the chosen point.
struct HookedCancel {
  RoadPoint at;
  IUpdateHost* host;
  // Counts the times the hook matched, so the cancel runs only once even when the road reaches the
  // point again in a later loop.
  int given = 0;
};

// Runs on the road thread itself; the road sees the cancel at its next check after the hook
// returns.
void CancelAt(RoadPoint point, void* context) {
  auto* c = static_cast<HookedCancel*>(context);
  if (point != c->at || c->given++ > 0) return;
  CancelDownloadThreadProc(c->host);
}

enum class Phase { kSilentQuery, kClientBox, kCollected, kBeforeRegistered, kHeldDownload, kUnpack };

struct CancelRow {
  const char* name;
  Phase phase;
  bool many;  // seven patches: the many-patch road
};

TEST_F(CancelTest, ACancelInEachPhaseStopsTheRoad) {
  const CancelRow rows[] = {
      {"queries on a silent server", Phase::kSilentQuery, false},
      {"while the client-running box is shown", Phase::kClientBox, false},
      {"between collection and mark reset", Phase::kCollected, false},
      {"before the job registers", Phase::kBeforeRegistered, false},
      {"before the job registers, many", Phase::kBeforeRegistered, true},
      {"in a download held by the peer", Phase::kHeldDownload, false},
      {"in a download held by the peer, many", Phase::kHeldDownload, true},
      {"in the unpack", Phase::kUnpack, false},
      {"in the unpack, many", Phase::kUnpack, true},
  };
  for (const CancelRow& row : rows) {
    SCOPED_TRACE(row.name);
    // Unpacks are recorded rather than performed, which the unpack count below relies on.
    patchtest::UseStandInUnpacker();
    RoadFolder folder;
    folder.WriteVersion(1001);
    // 1004 is left out: it has a 4 in its last digits and never counts as a version.
    const std::vector<int> patches =
        row.many ? std::vector<int>{1002, 1003, 1005, 1006, 1007, 1008, 1009} : std::vector<int>{1002, 1003};
    folder.ServePatches(patches);
    const int last = patches.back();
    int port = 0;
    if (row.phase == Phase::kSilentQuery) {
      // The server stays silent on this request; the test waits for three requests before
      // cancelling.
      port = folder.StartServer(last, R"("1002": "silent")");
    } else if (row.phase == Phase::kBeforeRegistered || row.phase == Phase::kHeldDownload) {
      // Each download waits at the peer's gate, opened only when the folder ends.
      port = folder.StartGatedServer(last);
    } else {
      port = folder.StartServer(last);
    }
    // The box asks about a client that is running.
    std::unique_ptr<testfs::TempFolder> clientFolder;
    std::unique_ptr<patchtest::RunningClient> client;
    // Default name; for the box row a real client runs under a unique name, so ending running
    // clients finds it and asks.
    std::string processName = "Tarvek.exe";
    if (row.phase == Phase::kClientBox) {
      const std::wstring name = patchtest::UniqueClientName(20);
      clientFolder = std::make_unique<testfs::TempFolder>();
      client = std::make_unique<patchtest::RunningClient>(clientFolder->Wide(), name);
      ASSERT_TRUE(client->Running());
      processName = base::WideToNarrow(name, CP_ACP);
    }
    patchtest::PipePeer pipe(300000);
    RecordingHost host(processName);
    if (row.phase == Phase::kClientBox) {
      // The cancel runs from inside the question box, while the road is waiting for its answer.
      host.WhileAsking([&host] { CancelDownloadThreadProc(static_cast<IUpdateHost*>(&host)); });
    }
    HookedCancel hooked{RoadPoint::kCollected, &host};
    RoadTestSettings& road = MutableRoadTestSettings();
    road.hook = nullptr;
    if (row.phase == Phase::kCollected) hooked.at = RoadPoint::kCollected;
    if (row.phase == Phase::kBeforeRegistered) hooked.at = RoadPoint::kListDownloadCall;
    if (row.phase == Phase::kUnpack) hooked.at = RoadPoint::kUnpackCall;
    // Only these three phases cancel through the hook; the others cancel from the test thread or
    // the box.
    if (row.phase == Phase::kCollected || row.phase == Phase::kBeforeRegistered || row.phase == Phase::kUnpack) {
      road.hook = &CancelAt;
      road.hookContext = &hooked;
    }
    const DWORD begin = GetTickCount();
    // The road runs on its own thread so the test thread can cancel it while it waits on the
    // server or the peer.
    std::thread update([&] { UpdateThreadProc(static_cast<IUpdateHost*>(&host)); });
    if (row.phase == Phase::kSilentQuery) {
      ASSERT_TRUE(patchtest::WaitUntil([&] { return patchtest::Requests(port).size() >= 3; }, 20000));
      CancelDownloadThreadProc(static_cast<IUpdateHost*>(&host));
    } else if (row.phase == Phase::kHeldDownload) {
      ASSERT_TRUE(patchtest::WaitUntil([&] { return folder.GatedRequests() > 0; }, 20000));
      CancelDownloadThreadProc(static_cast<IUpdateHost*>(&host));
    }
    update.join();
    road.hook = nullptr;
    host.JoinVersionChecks();
    // The held download is stopped, not waited out.
    EXPECT_LT(GetTickCount() - begin, 15000u);
    // Exactly one end message, the stopped code, and no game start, whichever phase was cancelled.
    EXPECT_EQ(host.EventsStarting("post"), (std::vector<std::string>{"post 0x465"}));
    EXPECT_FALSE(host.Has("start"));
    // The unpack row allows the one unpack the cancel interrupts; every other row leaves the
    // version file at 1001.
    const size_t unpacksAllowed = row.phase == Phase::kUnpack ? 1 : 0;
    EXPECT_EQ(patchtest::Unpacks().size(), unpacksAllowed);
    if (row.phase != Phase::kUnpack) {
      EXPECT_EQ(folder.ReadVersionText(), "1001");
    }
    ASSERT_TRUE(pipe.WaitForRequests(1));
    const auto requests = pipe.Requests();
    ASSERT_EQ(requests.size(), 1u);
    // The cancel sends one 12-byte message of three int32 values, written as one message, and
    // reads the reply whole.
    const int32_t expected[3] = {1339, 0, 0};
    EXPECT_EQ(requests[0].bytes, std::string(reinterpret_cast<const char*>(expected), 12));
    EXPECT_TRUE(requests[0].oneMessage);
    EXPECT_TRUE(requests[0].replyReadWhole);
    // Every row leaves the stop mark at 1 under job id 0.
    EXPECT_EQ(ReadStopMark(0), 1);
  }
}

// With no pipe peer, the cancel still returns 1, writes the mark and sets both stop flags.
TEST_F(CancelTest, WithoutAPipeTheMarkIsStillWritten) {
  RoadFolder folder;
  RecordingHost host;
  g_bStopPatchQuery.store(0);
  ClearRoadCancel();
  EXPECT_EQ(CancelDownloadThreadProc(static_cast<IUpdateHost*>(&host)), 1u);
  EXPECT_EQ(ReadStopMark(0), 1);
  EXPECT_NE(g_bStopPatchQuery.load(), 0);
  EXPECT_TRUE(RoadCancelled());
  // The mark goes into ini\StopDown.ini under the program folder, in a [Down] section at the
  // file's start.
  EXPECT_EQ(testfs::ReadWholeFile(folder / L"ini\\StopDown.ini").find("[Down]"), 0u);
  // Clears both flags so later tests begin with no cancel pending.
  ClearRoadCancel();
  g_bStopPatchQuery.store(0);
}

}  // namespace
}  // namespace launcher
