// The whole headless road of play against nginx: check thread, update thread,
// unpack reports, placement, shortcut, STARTUP, game start and exit code.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "peers.h"
#include "play_test_support.h"
#include "restart_registry_turn.h"
#include "startup/play_flow.h"
#include "time_factor.h"

namespace {

using namespace playtest;
using starttest::PathExists;
using starttest::ReadFileBytes;
using starttest::Wide;

// Start of the paths of the two reports on the statistics host. RunsTheWholeRoad requires each
// logged request to begin with one of them, so find must return 0.
const std::string kStart = "/p2p/en_tk_pel_info.php";
const std::string kFailure = "/p2p/qnby_info.php";

// Bare "52C" events come from progress messages, and their number depends on timing. They are
// removed so that rows compare only the fixed steps. "52C:9999" (nothing to download) is kept.
std::vector<std::string> WithoutProgress(std::vector<std::string> events) {
  events.erase(std::remove(events.begin(), events.end(), std::string("52C")), events.end());
  return events;
}

// The first pair with the key wins. "<missing>" differs from any expected value, so an absent key
// fails the comparison instead of matching an empty value.
std::string Value(const std::vector<std::pair<std::string, std::string>>& pairs, const std::string& key) {
  for (const auto& p : pairs) {
    if (p.first == key) return p.second;
  }
  return "<missing>";
}

// A started double (a running game client), ended when the scope ends.
class RunningDouble {
 public:
  // The thread handle is closed at once, because only the process handle is used. Waiting for the
  // record line at the exe path without ".exe" makes sure the double runs before play looks for
  // it.
  explicit RunningDouble(const std::wstring& exe) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    std::wstring line = L"\"" + exe + L"\"";
    CreateProcessW(exe.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info_);
    CloseHandle(info_.hThread);
    WaitRecordLines(exe.substr(0, exe.size() - 4), 1);  // running once its record line is there
  }
  // Runs whether or not play already ended the double; the handle is released in either case.
  ~RunningDouble() {
    TerminateProcess(info_.hProcess, 0);
    CloseHandle(info_.hProcess);
  }
  // True only when the process has ended within ms. EndedWithin(0) checks without waiting.
  bool EndedWithin(DWORD ms) { return WaitForSingleObject(info_.hProcess, ms) == WAIT_OBJECT_0; }

 private:
  PROCESS_INFORMATION info_{};
};

// One row of the whole road: arrange runs after PrepareInstall and before the check thread starts,
// and check runs after the common checks.
struct RoadCase {
  const char* name;
  const char* list;
  std::function<void(PlayCase&, TestUi&)> arrange;
  std::vector<std::string> events;  // progress messages left out
  UINT exitCode;
  std::vector<std::string> unpacked;  // "<file> <msg>" of each unpack report, in order
  bool updated;                       // shortcut, STARTUP, play_tmp.exe gone, files placed
  bool gameStarted;
  std::function<void(PlayCase&)> check;
};

// One unpack event for each package of the list "three", in the order play unpacks them.
const std::vector<std::string> kThreeUnpacks = {"52E:1-core.7z", "52E:2-ui_en.7z", "52E:3-music.7z"};

// Concatenates the parts in order; e.g. Join({{"a"}, {"b", "c"}}) gives {"a", "b", "c"}.
std::vector<std::string> Join(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Lets gtest show a failing row by its name instead of a byte dump of the struct.
void PrintTo(const RoadCase& row, std::ostream* out) { *out << row.name; }

// The events every row starts with once the check has run: check complete, the 5C0 message, then
// the wait animation stopping.
const std::vector<std::string> kCheckDone = {"complete", "5C0", "stop"};

// Leaves a file in Download\tmp as an aborted run would. Rows using this expect the update to
// empty that folder without placing the file.
void HoldStale(PlayCase& c, TestUi&) {
  starttest::WriteFileBytes(c.install() + L"\\Download\\tmp\\stale\\junk.dat", "from an aborted run");
}

class PlayRoadTest : public ::testing::TestWithParam<RoadCase> {};

TEST_P(PlayRoadTest, RunsTheWholeRoad) {
  if (!testpeers::Available()) GTEST_SKIP() << "no loopback peers";
  const RoadCase& row = GetParam();
  PlayCase c;
  c.PrepareInstall(row.list);
  {
    TestUi ui;
    if (row.arrange) row.arrange(c, ui);
    ASSERT_TRUE(StartCheckThread(ui));
    // Waits for every play worker, so the events and exit codes read below are final.
    JoinPlayWorkers();

    EXPECT_EQ(row.events, WithoutProgress(ui.Events()));
    EXPECT_EQ(std::vector<UINT>{row.exitCode}, ui.ExitCodes());
  }
  const std::wstring install = c.install();

  // Reports: one per unpack, the start report last (the peer logs them in the
  // order their connections came).
  const std::vector<std::string> requests = c.StatRequests(row.unpacked.size() + 1);
  ASSERT_EQ(row.unpacked.size() + 1, requests.size());
  for (size_t i = 0; i < row.unpacked.size(); ++i) {
    // Every unpack report goes to the failure path, a successful unpack as well, with its outcome
    // in msg.
    ASSERT_EQ(0u, requests[i].find(kFailure)) << requests[i];
    const auto pairs = QueryPairs(requests[i]);
    std::vector<std::string> keys;
    for (const auto& p : pairs) keys.push_back(p.first);
    // The keys must come in exactly this order, not just be present.
    EXPECT_EQ((std::vector<std::string>{"servername", "port", "url", "timeouts", "file", "hash", "type", "msg"}),
              keys);
    // For example, a package that unpacked gives "1-core.7z decompress success".
    EXPECT_EQ(row.unpacked[i], Value(pairs, "file") + " " + Value(pairs, "msg"));
    EXPECT_EQ(c.NginxBase(), Value(pairs, "url"));
  }
  // The start report comes last and has exactly four pairs, with starttime and startexetime first.
  ASSERT_EQ(0u, requests.back().find(kStart)) << requests.back();
  const auto start = QueryPairs(requests.back());
  ASSERT_EQ(4u, start.size());
  EXPECT_EQ("starttime", start[0].first);
  EXPECT_EQ("startexetime", start[1].first);
  // EmptyPlan unpacks nothing and updates nothing, so it expects "0". Rows that placed or unpacked
  // packages expect "1".
  EXPECT_EQ(row.updated || !row.unpacked.empty() ? "1" : "0", Value(start, "update"));

  // Game start.
  if (row.gameStarted) {
    // The double records its command line, then "|" and the folder it ran in, which must be the
    // install folder.
    const std::vector<std::string> morrow = WaitRecordLines(install + L"\\Morrow", 1);
    const std::string expected =
        "\"" + starttest::Narrow(install) + "\\Morrow.exe\" Brannock.exe quietmoss|" + starttest::Narrow(install);
    EXPECT_EQ(std::vector<std::string>{expected}, morrow);
  } else {
    // With no game start, no wait is needed: the record must be empty once the workers have ended.
    EXPECT_TRUE(RecordLines(install + L"\\Morrow").empty());
  }

  // What an update leaves behind.
  const std::wstring link = c.desktop() + L"\\quenby.lnk";
  // An update leaves a desktop shortcut to play.exe, STARTUP set to the install folder under the
  // case's registry root, no play_tmp.exe and an empty Download\tmp. Without an update, none of
  // these appear and play_tmp.exe is still there.
  if (row.updated) {
    EXPECT_EQ(starttest::Narrow(install + L"\\play.exe"), starttest::ShortcutTarget(link));
    EXPECT_EQ(install, c.RegistryText(L"SOFTWARE\\Microsoft\\TARVEK_STARTUP", L"STARTUP"));
    EXPECT_FALSE(PathExists(install + L"\\play_tmp.exe"));
    EXPECT_TRUE(starttest::ListFiles(install + L"\\Download\\tmp").empty());
  } else {
    EXPECT_EQ("<no link file>", starttest::ShortcutTarget(link));
    EXPECT_EQ(L"", c.RegistryText(L"SOFTWARE\\Microsoft\\TARVEK_STARTUP", L"STARTUP"));
    EXPECT_TRUE(PathExists(install + L"\\play_tmp.exe"));
  }
  if (row.check) row.check(c);
}

// Compares each file byte for byte with the fixture's installed copy. The file name is streamed so
// a failure names the file.
void ExpectPlaced(const std::wstring& install, const std::vector<std::wstring>& files) {
  for (const std::wstring& f : files) {
    EXPECT_EQ(ReadFileBytes(PlaySetPath(L"installed\\" + f)), ReadFileBytes(install + L"\\" + f))
        << starttest::Narrow(f);
  }
}

// The English install of the list "three": the Arabic text is not placed, and every downloaded
// archive is deleted after unpacking.
void ExpectThreePlaced(PlayCase& c) {
  ExpectPlaced(c.install(), {L"bin\\core.dll", L"data\\map.dat", L"ui\\text_en.dat", L"sound\\theme.ogg"});
  EXPECT_FALSE(PathExists(c.install() + L"\\ui\\text_ar.dat"));  // the Arabic package is not for English
  EXPECT_TRUE(starttest::ListFiles(c.install() + L"\\Download\\0").empty());  // archives deleted
}

const std::vector<std::string> kThreeReports = {"1-core.7z decompress success", "2-ui_en.7z decompress success",
                                                "3-music.7z decompress success"};

// EmptyPlan copies the installed set first, so nothing is left to download: "52C:9999", no unpack
// reports and no update, yet the game still starts. NoPatcherExitsWithOne deletes Morrow.exe: the
// update still completes, but the game is not started and play exits with 1.
const RoadCase kRoad[] = {
    {"EmptyPlan", "three",
     [](PlayCase& c, TestUi&) { CopyTree(PlaySetPath(L"installed"), c.install()); },
     {"complete", "5C0", "stop", "52C:9999", "exit:0"}, 0, {}, false, true, nullptr},
    {"ThreePackages", "three", nullptr,
     Join({kCheckDone, {"download"}, kThreeUnpacks, {"client", "exit:0"}}), 0, kThreeReports, true, true,
     ExpectThreePlaced},
    {"DamagedPackage", "damaged", nullptr,
     Join({kCheckDone, {"download", "52E:1-core.7z", "52E:4-broken.7z", "client", "exit:0"}}), 0,
     {"1-core.7z decompress success", "4-broken.7z decompress fail"}, true, true,
     [](PlayCase& c) {
       // The good package in the same plan is still placed.
       ExpectPlaced(c.install(), {L"bin\\core.dll", L"data\\map.dat"});
       // The damaged package's first item unpacked before its second failed:
       // no item of it is placed, the old file stays.
       EXPECT_EQ("old first item", ReadFileBytes(c.install() + L"\\data\\a_first.dat"));
       EXPECT_FALSE(PathExists(c.install() + L"\\data\\extra.dat"));
       // Damaged: deleted, so that the next update downloads it again.
       EXPECT_FALSE(PathExists(c.install() + L"\\Download\\0\\4-broken.7z"));
       // The package that did unpack is also deleted after placement.
       EXPECT_FALSE(PathExists(c.install() + L"\\Download\\0\\1-core.7z"));
     }},
    {"MissingPackageMadeAvailableBeforeRetry", "late",
     [](PlayCase& c, TestUi& ui) {
       // The first download fails with 5C1 and a retry box. The OK answer's before step publishes
       // the held package on nginx, so the second download finds it.
       BoxAnswer retry;
       retry.result = IDOK;
       retry.before = [&c] { CopyTree(PlaySetPath(L"held"), c.NginxFolder()); };
       ui.Answer(retry);
     },
     Join({kCheckDone, {"download", "5C1", "box2:Download package failed, Retry it?", "stop", "download",
                        "52E:1-core.7z", "52E:5-late.7z", "client", "exit:0"}}),
     0, {"1-core.7z decompress success", "5-late.7z decompress success"}, true, true,
     [](PlayCase& c) { ExpectPlaced(c.install(), {L"bin\\core.dll", L"data\\late.dat"}); }},
    {"StaleFilesOfAnAbortedRunAreNotPlaced", "three", HoldStale,
     Join({kCheckDone, {"download"}, kThreeUnpacks, {"client", "exit:0"}}), 0, kThreeReports, true, true,
     [](PlayCase& c) {
       // The stale file under Download\tmp must not reach the install folder.
       ExpectThreePlaced(c);
       EXPECT_FALSE(PathExists(c.install() + L"\\stale\\junk.dat"));
     }},
    {"NoPatcherExitsWithOne", "three",
     [](PlayCase& c, TestUi&) { DeleteFileW((c.install() + L"\\Morrow.exe").c_str()); },
     Join({kCheckDone, {"download"}, kThreeUnpacks, {"client", "exit:1"}}), 1, kThreeReports, true, false,
     nullptr},
};

// Names each instance after its row, e.g. Road/PlayRoadTest.RunsTheWholeRoad/ThreePackages.
INSTANTIATE_TEST_SUITE_P(Road, PlayRoadTest, ::testing::ValuesIn(kRoad),
                         [](const ::testing::TestParamInfo<RoadCase>& info) { return std::string(info.param.name); });

// A package damaged at its full length fails to unpack; once the server has
// the sound file of the same length, the next run of play plans the package
// again, downloads it afresh and places it.
TEST(PlayRoadDamaged, TheNextRunFetchesADamagedPackageAgain) {
  if (!testpeers::Available()) GTEST_SKIP() << "no loopback peers";
  PlayCase c;
  c.PrepareInstall("damaged");
  // The damaged copy the server holds first. The sound copy from the held set replaces it before
  // the second run.
  const std::wstring served = c.NginxFolder() + L"\\4\\broken.7z";
  const std::wstring sound = PlaySetPath(L"held\\4\\broken.7z");
  // The case relies on both copies having the same length while their bytes differ, so only the
  // content shows the damage.
  ASSERT_EQ(ReadFileBytes(sound).size(), ReadFileBytes(served).size());
  ASSERT_NE(ReadFileBytes(sound), ReadFileBytes(served));
  const struct {
    const char* run;
    bool soundOnServer;
    std::vector<std::string> unpacks;
  } runs[] = {
      {"damaged on the server", false, {"52E:1-core.7z", "52E:4-broken.7z"}},
      {"sound on the server", true, {"52E:4-broken.7z"}},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.run);
    if (run.soundOnServer) {
      // Overwrites the served copy in place before the run that should fetch it again.
      ASSERT_TRUE(CopyFileW(sound.c_str(), served.c_str(), FALSE));
    }
    TestUi ui;
    ASSERT_TRUE(StartCheckThread(ui));
    JoinPlayWorkers();
    EXPECT_EQ(Join({kCheckDone, {"download"}, run.unpacks, {"client", "exit:0"}}), WithoutProgress(ui.Events()));
    // The damaged archive is deleted after each run, so the next run downloads it afresh.
    EXPECT_FALSE(PathExists(c.install() + L"\\Download\\0\\4-broken.7z"));
    ExpectPlaced(c.install(), {L"bin\\core.dll", L"data\\map.dat"});
    if (run.soundOnServer) {
      ExpectPlaced(c.install(), {L"data\\a_first.dat", L"data\\extra.dat"});
    } else {
      EXPECT_EQ("old first item", ReadFileBytes(c.install() + L"\\data\\a_first.dat"));
      EXPECT_FALSE(PathExists(c.install() + L"\\data\\extra.dat"));
    }
  }
}

// A placement target held open without delete sharing: its new content waits
// beside it for the next run and the update goes on to the game start, with
// one download only (no retry box, no second download).
TEST(PlayRoadHeld, LockedTargetWaitsForTheNextRun) {
  if (!testpeers::Available()) GTEST_SKIP() << "no loopback peers";
  testsupport::RestartRegistryTurn turn;
  PlayCase c;
  c.PrepareInstall("three");
  const std::wstring core = c.install() + L"\\bin\\core.dll";
  const std::string before = ReadFileBytes(core);
  // Shares read only, so delete and rename of core.dll fail while play places files.
  HANDLE held = CreateFileW(core.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, held);
  TestUi ui;
  ASSERT_TRUE(StartCheckThread(ui));
  JoinPlayWorkers();
  // Closed only after the workers ended, so the lock spans the whole placement.
  CloseHandle(held);
  EXPECT_EQ(Join({kCheckDone, {"download"}, kThreeUnpacks, {"client", "exit:0"}}), WithoutProgress(ui.Events()));
  // The locked file keeps its old bytes, and the new content waits beside it in core.dll.waiting.
  EXPECT_EQ(before, ReadFileBytes(core));
  EXPECT_EQ(ReadFileBytes(PlaySetPath(L"installed\\bin\\core.dll")), ReadFileBytes(core + L".waiting"));
  ExpectPlaced(c.install(), {L"data\\map.dat", L"ui\\text_en.dat", L"sound\\theme.ogg"});
  // The locked target does not stop the game start.
  EXPECT_EQ(1u, WaitRecordLines(c.install() + L"\\Morrow", 1).size());
}

// A running game client: OK ends it and the update goes on; Cancel ends play.
TEST(PlayRoadClients, RunningClientIsEndedOnlyAfterOk) {
  if (!testpeers::Available()) GTEST_SKIP() << "no loopback peers";
  for (const int answer : {IDOK, IDCANCEL}) {
    SCOPED_TRACE(answer);
    PlayCase c;
    c.PrepareInstall("three");
    // The client's name is the one PlayCase puts in the settings as gameClientName, so play finds
    // this double among the running clients.
    const std::wstring clientExe = c.temp(L"clients\\" + c.clientName());
    PlaceDouble(clientExe, "stay");
    RunningDouble client(clientExe);
    TestUi ui;
    BoxAnswer box;
    box.result = answer;
    ui.Answer(box);
    ASSERT_TRUE(StartCheckThread(ui));
    JoinPlayWorkers();
    const std::vector<std::string> events = WithoutProgress(ui.Events());
    // At least five events, so events[3] and the last event exist before they are read.
    ASSERT_GE(events.size(), 5u);
    // The box follows complete, 5C0 and stop.
    EXPECT_EQ(0u, events[3].find("box2:Update: Your current client needs to be updated.")) << events[3];
    if (answer == IDOK) {
      // The timeout is scaled by the suite's time factor.
      EXPECT_TRUE(client.EndedWithin(testtime::Scaled(5000)));
      EXPECT_EQ("exit:0", events.back());
      EXPECT_EQ(1u, WaitRecordLines(c.install() + L"\\Morrow", 1).size());
    } else {
      // Cancel ends play right after the box with exit code 0, and nothing is downloaded or
      // started.
      EXPECT_EQ((std::vector<std::string>{"complete", "5C0", "stop", events[3], "exit:0"}), events);
      // Cancel leaves the client running; EndedWithin(0) checks this without waiting.
      EXPECT_FALSE(client.EndedWithin(0));
      EXPECT_TRUE(RecordLines(c.install() + L"\\Morrow").empty());
      EXPECT_TRUE(starttest::ListFiles(c.install() + L"\\Download").empty());
    }
  }
}

}  // namespace
