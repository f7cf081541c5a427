// The update road and the version check in-process, against the patch-server
// peer and nginx, with a recording host for the main window.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>

#include "base/handles.h"
#include "base/text.h"
#include "download/test_settings.h"
#include "launcher/launcher_env.h"
#include "launcher/patch/game_update.h"
#include "launcher/patch/patch_query.h"
#include "launcher/patch/road_test_settings.h"
#include "launcher/patch/stop_mark.h"
#include "launcher/patch/update_threads.h"
#include "host_links.h"
#include "outside_folder.h"
#include "peers.h"
#include "road_fixture.h"
#include "temp_folder.h"
#include "wine_share.h"

namespace launcher {
namespace {

using patchtest::RecordingHost;
using patchtest::RoadFolder;

class RoadTest : public patchtest::RoadSettingsTest {
 protected:
  DWORD Run(RecordingHost& host) {
    const DWORD result = UpdateThreadProc(static_cast<IUpdateHost*>(&host));
    host.JoinVersionChecks();
    return result;
  }
  static bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  // The whole road over two real patches in a launcher folder made under parent.
  void PatchesAreUnpackedInto(const std::wstring& parent);
};

TEST_F(RoadTest, ReadyAtOnceStartsTheGameWithoutProgress) {
  RoadFolder folder;
  folder.WriteVersion(1005);
  folder.StartServer(1005);
  RecordingHost host;
  EXPECT_EQ(Run(host), 1u);
  EXPECT_EQ(host.Events(), (std::vector<std::string>{"hide", "start", "post 0x468"}));
}

TEST_F(RoadTest, TestSettingStartsTheGameAtOnce) {
  RoadFolder folder;
  folder.WriteVersion(1001);
  folder.ServePatches({1002, 1003});
  folder.StartServer(1003);
  WritePrivateProfileStringW(L"Test", L"Update", L"1", L".\\Testini.ini");
  RecordingHost host;
  EXPECT_EQ(Run(host), 1u);
  EXPECT_EQ(host.Events(), (std::vector<std::string>{"hide", "start", "post 0x468"}));
  EXPECT_FALSE(folder.Downloaded(1002));
  EXPECT_TRUE(patchtest::Unpacks().empty());
}

TEST_F(RoadTest, NoServerIsErrorOne) {
  RoadFolder folder;
  folder.WriteVersion(1001);
  folder.WriteServers({{"127.0.0.1", testpeers::Port("CLOSED_PORT")}}, {});
  RecordingHost host;
  EXPECT_EQ(Run(host), 1u);
  EXPECT_EQ(host.Events(), (std::vector<std::string>{"post 0x467"}));
  EXPECT_TRUE(Contains(folder.Traces(), "error=1"));
}

TEST_F(RoadTest, TwoPatchesInOneListThenTheGameStarts) {
  RoadFolder folder;
  folder.WriteVersion(1001);
  folder.ServePatches({1002, 1003});
  folder.StartServer(1003);
  RecordingHost host;
  EXPECT_EQ(Run(host), 1u);
  const std::vector<patchtest::UnpackRecord> unpacks = patchtest::Unpacks();
  ASSERT_EQ(unpacks.size(), 1u);
  EXPECT_EQ(unpacks[0].urls.size(), 2u);
  EXPECT_EQ(folder.ReadVersionText(), "1003");
  const std::vector<std::string> events = host.Events();
  const std::vector<std::string> road(events.begin(), events.begin() + 8);
  EXPECT_EQ(road, (std::vector<std::string>{"begin Preparing for download, please wait...", "client 1001",
                                            "server 1003", "hide", "hide", "post 0x468", "start", "version check"}));
  // The version check ran: the client now at the last version, the label hidden.
  EXPECT_EQ(events.back(), "hide server");
  EXPECT_EQ(host.Count("start"), 1);
}

TEST_F(RoadTest, SevenPatchesOnePerPassOverASkippedVersion) {
  RoadFolder folder;
  folder.WriteVersion(1001);
  folder.ServePatches({1002, 1003, 1005, 1006, 1007, 1008, 1009});
  folder.StartServer(1009);
  RecordingHost host;
  EXPECT_EQ(Run(host), 1u);
  std::vector<std::string> shown;
  for (const std::string& e : host.EventsStarting("text Downloading")) shown.push_back(e);
  EXPECT_EQ(shown, (std::vector<std::string>{"text Downloading patched (1/7)", "text Downloading patched (2/7)",
                                             "text Downloading patched (3/7)", "text Downloading patched (4/7)",
                                             "text Downloading patched (5/7)", "text Downloading patched (6/7)",
                                             "text Downloading patched (7/7)"}));
  EXPECT_EQ(host.Count("text Obtaining the next update content, please wait..."), 7);
  EXPECT_EQ(patchtest::Unpacks().size(), 7u);
  for (const auto& u : patchtest::Unpacks()) EXPECT_EQ(u.urls.size(), 1u);
  EXPECT_EQ(folder.ReadVersionText(), "1009");
  EXPECT_EQ(host.Count("start"), 1);
  EXPECT_TRUE(host.Has("post 0x468"));
}

struct FailureRow {
  const char* name;
  std::vector<int> served;  // patches on nginx
  int last;
  bool unpackWritesVersion;
  const char* trace;
};

TEST_F(RoadTest, FailuresEndWithTheirTraceAndMessage) {
  const FailureRow rows[] = {
      {"few: a patch missing (404)", {1002}, 1003, true, "error=6"},
      {"many: a patch missing (404)", {1002, 1003, 1005}, 1009, true, "error=3.5"},
      {"few: version unchanged", {1002, 1003}, 1003, false, "error=5"},
      {"many: version unchanged", {1002, 1003, 1005, 1006, 1007, 1008, 1009}, 1009, false, "error=3"},
  };
  for (const FailureRow& row : rows) {
    patchtest::UseStandInUnpacker(row.unpackWritesVersion);
    RoadFolder folder;
    folder.WriteVersion(1001);
    folder.ServePatches(row.served);
    folder.StartServer(row.last);
    RecordingHost host;
    EXPECT_EQ(Run(host), 1u) << row.name;
    EXPECT_TRUE(Contains(folder.Traces(), row.trace)) << row.name;
    EXPECT_EQ(host.EventsStarting("post"), (std::vector<std::string>{"post 0x467"})) << row.name;
    EXPECT_FALSE(host.Has("start")) << row.name;
    EXPECT_FALSE(host.Has("version check")) << row.name;
  }
}

// A link to an outside folder in place of the download folders: Download
// planted before the launcher's set-up, or after it, or Download\0 a link.
// Nothing is made or written behind it, and the road ends as a failed one.
TEST_F(RoadTest, ALinkAtTheDownloadFolderFailsTheRoadAndLeavesTheOutsideAlone) {
  enum class Plant { kDownloadBeforeSetUp, kDownloadAfterSetUp, kJobFolder };
  const struct {
    const char* what;
    Plant plant;
  } rows[] = {
      {"Download a link before the set-up", Plant::kDownloadBeforeSetUp},
      {"Download a link after the set-up", Plant::kDownloadAfterSetUp},
      {"Download\\0 a link", Plant::kJobFolder},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const testfs::TempFolder box;
    const testlinks::OutsideFolder outside(box.Wide(L"outside"));
    ASSERT_TRUE(outside.made());
    {
      RoadFolder folder(box.Wide());
      folder.WriteVersion(1001);
      folder.ServePatches({1002});
      folder.StartServer(1002);
      const std::wstring download = folder / L"Download";
      if (row.plant == Plant::kJobFolder) {
        ASSERT_TRUE(testlinks::MakeFolderLink(download, L"0", testlinks::RelativeTarget(download, outside.path())));
      } else {
        testfs::RemoveTree(download);
        ASSERT_TRUE(testlinks::MakeFolderLink(folder.path(), L"Download",
                                              testlinks::RelativeTarget(folder.path(), outside.path())));
        if (row.plant == Plant::kDownloadBeforeSetUp) {
          EXPECT_FALSE(FillDownloadFolder());
        }
      }
      RecordingHost host;
      EXPECT_EQ(Run(host), 1u);
      EXPECT_EQ(host.EventsStarting("post"), (std::vector<std::string>{"post 0x467"}));
      EXPECT_FALSE(host.Has("start"));
      EXPECT_EQ(folder.ReadVersionText(), "1001");
      EXPECT_EQ("", outside.Changes());
      testlinks::RemoveLinksUnder(box.Wide());
    }
  }
}

// A version.dat no patch name leads to counts as none: the road ends as
// without the file, before any query (from -2000000000 it counted two
// billion versions first).
TEST_F(RoadTest, AVersionNoPatchNameLeadsToIsNoVersion) {
  for (const char* text : {"-2000000000", "2147483647", "999"}) {
    SCOPED_TRACE(text);
    RoadFolder folder;
    folder.WriteVersionText(text);
    const int port = folder.StartServer(1005);
    RecordingHost host;
    EXPECT_EQ(Run(host), 1u);
    EXPECT_EQ(host.Events(), (std::vector<std::string>{"post 0x467"}));
    EXPECT_TRUE(Contains(folder.Traces(), "error=1"));
    EXPECT_TRUE(patchtest::Requests(port).empty());
  }
}

// Decided: a final check that still finds a patch ends the display like a
// failure (before, nothing was posted and the display stayed).
TEST_F(RoadTest, AFinalCheckAnsweringUpdateFails) {
  RoadFolder folder;
  folder.WriteVersion(1001);
  folder.ServePatches({1002});
  // The unpack leaves the client at 1005, for which a patch is waiting.
  patchtest::UseStandInUnpacker(true, 1005);
  folder.StartServer(1002, R"("1005": {"answer": "UPDATE 127.0.0.1 p 1006.exe"})");
  RecordingHost host;
  EXPECT_EQ(Run(host), 1u);
  EXPECT_TRUE(Contains(folder.Traces(), "error=2"));
  EXPECT_EQ(host.EventsStarting("post"), (std::vector<std::string>{"post 0x467"}));
  EXPECT_FALSE(host.Has("start"));
  EXPECT_TRUE(host.Has("version check"));
}

}  // namespace
}  // namespace launcher

namespace launcher {
namespace {

using patchtest::RunningClient;
using patchtest::UniqueClientName;

const char kAskLine[] = "ask 63 Brimwell: The game client is still running. Exit the client and try to update again?";

TEST_F(RoadTest, ARunningClientIsEndedOnlyWhenTheUserAgrees) {
  struct Row {
    const char* name;
    std::vector<int> answers;
    DWORD result;
    bool ended;
  } rows[] = {{"OK", {IDOK}, 1, true}, {"Cancel", {IDCANCEL}, 0, false}};
  int n = 0;
  for (const Row& row : rows) {
    RoadFolder folder;
    folder.WriteVersion(1001);
    folder.ServePatches({1002});
    folder.StartServer(1002);
    testfs::TempFolder clients;
    const std::wstring name = UniqueClientName(++n);
    RunningClient client(clients.Wide(), name);
    ASSERT_TRUE(client.Running());
    RecordingHost host(base::WideToNarrow(name, CP_ACP));
    host.AnswerBoxes(row.answers);
    EXPECT_EQ(Run(host), row.result) << row.name;
    EXPECT_EQ(host.Count(kAskLine), 1) << row.name;
    if (row.ended) {
      EXPECT_TRUE(client.WaitEnded()) << row.name;
      EXPECT_TRUE(host.Has("start")) << row.name;
    } else {
      EXPECT_TRUE(client.Running()) << row.name;
      EXPECT_EQ(host.Events().back(), "post 0x468") << row.name;
      EXPECT_FALSE(host.Has("begin Preparing for download, please wait...")) << row.name;
      EXPECT_FALSE(folder.Downloaded(1002)) << row.name;
    }
  }
}

TEST_F(RoadTest, TwoClientsAreAskedAboutOnceAndBothEnded) {
  RoadFolder folder;
  folder.WriteVersion(1001);
  folder.ServePatches({1002});
  folder.StartServer(1002);
  testfs::TempFolder a;
  testfs::TempFolder b;
  const std::wstring name = UniqueClientName(7);
  RunningClient first(a.Wide(), name);
  RunningClient second(b.Wide(), name);
  RecordingHost host(base::WideToNarrow(name, CP_ACP));
  EXPECT_EQ(Run(host), 1u);
  EXPECT_EQ(host.Count(kAskLine), 1);
  EXPECT_TRUE(first.WaitEnded());
  EXPECT_TRUE(second.WaitEnded());
  EXPECT_TRUE(host.Has("start"));
}

}  // namespace
}  // namespace launcher

namespace launcher {
namespace {

TEST_F(RoadTest, VersionCheckShowsBothVersions) {
  struct Row {
    const char* name;
    int client;
    int last;
    std::vector<std::string> events;
  } rows[] = {
      {"at the last version", 1005, 1005, {"client 1005", "client 1005", "server 1005", "hide server"}},
      {"patches waiting", 1001, 1003, {"client 1001", "client 1001", "server 1003", "server 1003"}},
  };
  for (const Row& row : rows) {
    RoadFolder folder;
    folder.WriteVersion(row.client);
    folder.StartServer(row.last);
    RecordingHost host;
    g_bStopPatchQuery.store(1);  // left over from a cancel: cleared at the start
    EXPECT_EQ(VersionCheckThreadProc(static_cast<IUpdateHost*>(&host)), 1u) << row.name;
    EXPECT_EQ(host.Events(), row.events) << row.name;
  }
  EXPECT_EQ(VersionCheckThreadProc(nullptr), 0u);
}

}  // namespace
}  // namespace launcher

#ifdef PATCH_FIXTURE_DIR
#include "launcher/unpack_job.h"

namespace launcher {
namespace {

// The launcher's own unpack job through ZrCompress.dll over real 7z patches,
// with the launcher's folder on a drive and on a share (\\server\share\...).
TEST_F(RoadTest, RealPatchesAreUnpackedIntoTheLauncherFolder) {
  testshare::WineShare share;
  ASSERT_TRUE(share.Available()) << "wine maps no share for the test";
  for (const bool onShare : {false, true}) {
    SCOPED_TRACE(onShare ? "on a share" : "on a drive");
    PatchesAreUnpackedInto(onShare ? share.Unc() : std::wstring());
  }
}

void RoadTest::PatchesAreUnpackedInto(const std::wstring& parent) {
  RoadFolder folder(parent);
  folder.WriteVersion(1001);
  CopyFileW(base::NarrowToWide(testpeers::UnixToWinePath(ZRCOMPRESS_DLL), CP_ACP).c_str(),
            (folder / L"ZrCompress.dll").c_str(), FALSE);
  folder.ServeBuiltPatches(PATCH_FIXTURE_DIR, {1002, 1003});
  folder.StartServer(1003);
  SetPatchUnpacker(nullptr);
  SetUnpackAnnouncePauseForTest(0);
  RecordingHost host;
  EXPECT_EQ(Run(host), 1u);
  SetUnpackAnnouncePauseForTest(800);
  EXPECT_EQ(folder.ReadVersionText(), "1003");
  EXPECT_EQ(testfs::ReadWholeFile(folder / L"Tarvek\\patch-1002.txt"), "patch 1002");
  EXPECT_EQ(testfs::ReadWholeFile(folder / L"Tarvek\\last.txt"), "1003");
  EXPECT_FALSE(folder.Downloaded(1002));  // the unpacked archives are deleted
  EXPECT_TRUE(host.Has("start"));
  EXPECT_EQ(host.EventsStarting("post"), (std::vector<std::string>{"post 0x468"}));
}

// A damaged patch in the middle of the list (cut in half, or one byte flipped
// at its full length): both roads stop there with version.dat at the patch
// before it, unpack nothing after it, delete it and end as failed; once the
// patch is sound on the server (for the flipped one: of the same length), the
// next road downloads it again and goes on from it.
TEST_F(RoadTest, ADamagedPatchStopsEitherRoadAndTheNextFetchesItAgain) {
  const struct {
    const char* name;
    std::vector<int> served;
    int cut;
    bool flipped;              // one byte flipped instead of the cut
    const char* placedBefore;  // version.dat after the first road
    const char* trace;
  } rows[] = {
      {"few-patch road, cut", {1002, 1003, 1005}, 1003, false, "1002", "error=5"},
      {"many-patch road, cut", {1002, 1003, 1005, 1006, 1007, 1008, 1009}, 1005, false, "1003", "error=3"},
      {"few-patch road, flipped", {1002, 1003, 1005}, 1003, true, "1002", "error=5"},
      {"many-patch road, flipped", {1002, 1003, 1005, 1006, 1007, 1008, 1009}, 1005, true, "1003", "error=3"},
  };
  SetPatchUnpacker(nullptr);
  SetUnpackAnnouncePauseForTest(0);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    RoadFolder folder;
    folder.WriteVersion(1001);
    CopyFileW(base::NarrowToWide(testpeers::UnixToWinePath(ZRCOMPRESS_DLL), CP_ACP).c_str(),
              (folder / L"ZrCompress.dll").c_str(), FALSE);
    folder.ServeBuiltPatches(PATCH_FIXTURE_DIR, row.served);
    if (row.flipped) {
      folder.FlipServedPatchByte(row.cut);
    } else {
      folder.CutServedPatch(row.cut);
    }
    const int last = row.served.back();
    folder.StartServer(last);
    {
      RecordingHost host;
      EXPECT_EQ(Run(host), 1u);
      EXPECT_EQ(folder.ReadVersionText(), row.placedBefore);
      for (int v : row.served) {
        const bool placed = v < row.cut;
        EXPECT_EQ(testfs::Exists(folder / (L"Tarvek\\patch-" + std::to_wstring(v) + L".txt")), placed) << v;
      }
      EXPECT_EQ(testfs::ReadWholeFile(folder / L"Tarvek\\last.txt"), row.placedBefore);
      EXPECT_FALSE(folder.Downloaded(row.cut));  // damaged: deleted, to be downloaded again
      EXPECT_TRUE(Contains(folder.Traces(), row.trace));
      EXPECT_EQ(host.EventsStarting("post"), (std::vector<std::string>{"post 0x467"}));
      EXPECT_FALSE(host.Has("start"));
    }
    folder.ServeBuiltPatches(PATCH_FIXTURE_DIR, {row.cut});
    RecordingHost next;
    EXPECT_EQ(Run(next), 1u);
    EXPECT_EQ(folder.ReadVersionText(), std::to_string(last));
    for (int v : row.served) {
      EXPECT_TRUE(testfs::Exists(folder / (L"Tarvek\\patch-" + std::to_wstring(v) + L".txt"))) << v;
    }
    EXPECT_EQ(next.EventsStarting("post"), (std::vector<std::string>{"post 0x468"}));
    EXPECT_TRUE(next.Has("start"));
  }
  SetUnpackAnnouncePauseForTest(800);
}

}  // namespace
}  // namespace launcher
#endif
