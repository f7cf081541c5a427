// The exchange with one patch server, the choice among the servers of
// SocketConfig.ini, the client version and the game process list.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <thread>

#include "base/text.h"
#include "download/test_settings.h"
#include "launcher/launcher_env.h"
#include "launcher/patch/game_load_info.h"
#include "launcher/patch/game_update.h"
#include "launcher/patch/patch_answer.h"
#include "launcher/patch/patch_query.h"
#include "patch_fixture.h"
#include "peers.h"
#include "time_factor.h"

namespace launcher {
namespace {

using patchtest::StartPatchServer;

// Skips when the peers are absent. Saves the download settings before shortening the waits so that
// TearDown can put them back. Clears the stop flag on entry and on exit so that a stop set by one
// test cannot end another test's queries.
class PatchQueryTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!testpeers::Available()) GTEST_SKIP() << "no peers";
    saved_ = down::MutableTestSettings();
    patchtest::UseShortQueryWaits();
    g_bStopPatchQuery.store(0);
  }
  void TearDown() override {
    down::MutableTestSettings() = saved_;
    g_bStopPatchQuery.store(0);
  }
  down::TestSettings saved_;
};

// The server's log shows each request as the version's decimal digits, with no line end. 1234
// equals last, so it answers READY; 20000 is above last, so it answers FAIL.
TEST_F(PatchQueryTest, TheRequestIsTheVersionsDigitsAlone) {
  const int port = StartPatchServer(patchtest::RuleTable(1234, "h", ""));
  std::wstring answer;
  EXPECT_EQ(QueryPatchServer("127.0.0.1", port, 1234, &answer), kPatchReady);
  EXPECT_EQ(answer, L"READY");
  EXPECT_EQ(QueryPatchServer("127.0.0.1", port, 20000, &answer), kPatchFail);
  EXPECT_EQ(patchtest::Requests(port), (std::vector<std::string>{"1234", "20000"}));
}

// One wire case: the server's behaviour for version 1001 and the code and out-parameter the query
// must produce.
struct WireCase {
  const char* behaviour;  // the table entry for version 1001 (JSON)
  int code;
  const wchar_t* answer;  // "<kept>": left as it was
};

// Case by case: UPDATE joins the host, every path piece and the file name into a URL; UPDATE after
// READY still counts as UPDATE; unknown text, a closed connection or a second line after the line
// end each give kPatchNoAnswer and leave the answer as it was; a bare trailing CRLF is accepted.
TEST_F(PatchQueryTest, EachAnswerOverTheWire) {
  const std::string longReady = std::string(250, 'x') + "READY";
  const std::string lateReady = std::string(255, 'x') + "READY";
  const WireCase cases[] = {
      {R"({"answer": "UPDATE 127.0.0.1 p q 1005.exe"})", kPatchUpdate, L"http://127.0.0.1/p/q/1005.exe"},
      {R"({"answer": "READY UPDATE 127.0.0.1 p 1006.exe"})", kPatchUpdate, L"http://127.0.0.1/p/1006.exe"},
      {R"({"answer": "READY"})", kPatchReady, L"READY"},
      {R"({"answer": "FAIL"})", kPatchFail, L"FAIL"},
      {R"({"answer": "what?"})", kPatchNoAnswer, L"<kept>"},
      // Judged on the first piece alone.
      {R"({"split": ["UPD", "ATE 127.0.0.1 1005.exe"]})", kPatchNoAnswer, L"<kept>"},
      {R"({"split": ["READY", " UPDATE 127.0.0.1 1005.exe"]})", kPatchReady, L"READY"},
      {R"("close")", kPatchNoAnswer, L"<kept>"},
      // A line end can no longer add a URL.
      {R"({"answer": "UPDATE 127.0.0.1 p 1005.exe\r\nhttp://127.0.0.2/x.exe"})", kPatchNoAnswer, L"<kept>"},
      {R"({"answer": "UPDATE 127.0.0.1 p 1005.exe\r\n"})", kPatchUpdate, L"http://127.0.0.1/p/1005.exe"},
  };
  for (const WireCase& c : cases) {
    // Each case gets a fresh server on its own port, so no case's answer can leak into the next.
    const int port = StartPatchServer(std::string("{\"entries\": {\"1001\": ") + c.behaviour + "}}");
    ASSERT_NE(port, 0);
    // Preset so that a query that leaves its out-parameter alone can be told apart from one that
    // writes to it.
    std::wstring answer = L"<kept>";
    EXPECT_EQ(QueryPatchServer("127.0.0.1", port, 1001, &answer), c.code) << c.behaviour;
    EXPECT_EQ(answer, c.answer) << c.behaviour;
  }
  // Only the first 255 bytes count.
  const std::pair<std::string, int> sized[] = {{longReady, kPatchReady}, {lateReady, kPatchNoAnswer}};
  // 250 x's plus READY is 255 bytes, so READY is inside the window; 255 x's plus READY puts READY
  // at bytes 256 to 260, past it, so no answer is found.
  for (const auto& c : sized) {
    const int port = StartPatchServer("{\"entries\": {\"1001\": {\"answer\": \"" + c.first + "\"}}}");
    std::wstring answer;
    EXPECT_EQ(QueryPatchServer("127.0.0.1", port, 1001, &answer), c.second) << c.first.size();
  }
}

// A host name, an empty or null address and port 0 all return kPatchNoAnswer before any connection
// is made.
TEST_F(PatchQueryTest, NoNameIsLookedUpAndNoAddressIsNoAnswer) {
  const int port = StartPatchServer(patchtest::RuleTable(1001, "h", ""));
  std::wstring answer = L"<kept>";
  EXPECT_EQ(QueryPatchServer("localhost", port, 1001, &answer), kPatchNoAnswer);
  EXPECT_EQ(QueryPatchServer("", port, 1001, &answer), kPatchNoAnswer);
  EXPECT_EQ(QueryPatchServer(nullptr, port, 1001, &answer), kPatchNoAnswer);
  EXPECT_EQ(QueryPatchServer("127.0.0.1", 0, 1001, &answer), kPatchNoAnswer);
  EXPECT_EQ(answer, L"<kept>");
  // An empty log proves that not one of the four calls reached the server.
  EXPECT_TRUE(patchtest::Requests(port).empty());
}

// Five tries of 5 s each on the shipped settings: a refused port must still
// fail at once.
TEST_F(PatchQueryTest, ARefusedPortFailsAtOnce) {
  // Back to the saved, longer waits, so that finishing under 2000 ms can only come from the
  // refusal being noticed, not from a short time-out.
  down::MutableTestSettings() = saved_;
  const DWORD begin = GetTickCount();
  std::wstring answer;
  EXPECT_EQ(QueryPatchServer("127.0.0.1", testpeers::Port("CLOSED_PORT"), 1001, &answer), kPatchNoAnswer);
  EXPECT_LT(GetTickCount() - begin, 2000u);
}

// With kTestAnswerMs at 1500, the query must take between 1400 ms and 3500 ms and must not touch
// the answer.
TEST_F(PatchQueryTest, ASilentServerIsNoAnswerAfterTheWait) {
  const int port = StartPatchServer(R"({"entries": {"1001": "silent"}})");
  const DWORD begin = GetTickCount();
  std::wstring answer = L"<kept>";
  EXPECT_EQ(QueryPatchServer("127.0.0.1", port, 1001, &answer), kPatchNoAnswer);
  const DWORD took = GetTickCount() - begin;
  EXPECT_GE(took, static_cast<DWORD>(patchtest::kTestAnswerMs - 100));
  EXPECT_LT(took, static_cast<DWORD>(patchtest::kTestAnswerMs + 2000));
  EXPECT_EQ(answer, L"<kept>");
}

// The stop flag ends a wait within about one slice, in the answer wait and in
// the connection wait alike.
TEST_F(PatchQueryTest, TheStopFlagEndsAWaitingQuery) {
  // With 20 s waits, a return within 1 s of the stop can only be caused by the stop flag.
  down::MutableTestSettings().recvTimeoutMs = 20000;
  down::MutableTestSettings().connectTimeoutMs = 20000;
  const int silent = StartPatchServer(R"({"entries": {"1001": "silent"}})");
  // For the silent server, the test polls its log until the request has arrived, so the stop lands
  // in the answer wait; the blackhole port keeps no log, so a fixed sleep is used instead.
  struct Row {
    const char* name;
    int port;
    bool waitForRequest;
  } rows[] = {{"answer wait", silent, true}, {"connection wait", testpeers::Port("BLACKHOLE_PORT"), false}};
  for (const Row& row : rows) {
    g_bStopPatchQuery.store(0);
    // Starts at 99 so the check after join shows the thread really stored kPatchNoAnswer.
    std::atomic<int> result{99};
    std::thread query([&] {
      std::wstring answer;
      result = QueryPatchServer("127.0.0.1", row.port, 1001, &answer);
    });
    if (row.waitForRequest) {
      // Polls every 10 ms, for at most a scaled 10 s.
      for (DWORD begin = GetTickCount(); patchtest::Requests(row.port).empty() && GetTickCount() - begin < testtime::Scaled(10000);) {
        Sleep(10);
      }
    } else {
      Sleep(300);  // somewhere inside the 20 s connection wait; no state to wait on
    }
    // Taken before the flag is set, so the measured time covers the whole path from stop to thread
    // end.
    const DWORD stopAt = GetTickCount();
    g_bStopPatchQuery.store(1);
    query.join();
    EXPECT_EQ(result.load(), kPatchNoAnswer) << row.name;
    EXPECT_LT(GetTickCount() - stopAt, 1000u) << row.name;
  }
}

class ServerChoiceTest : public PatchQueryTest {};

// ready (last 1001) answers READY for 1001; fail (last 900) answers FAIL; update (last 1200)
// answers UPDATE to 1002. In the rows, Group1 entries are tried in order; a non-empty [Server]
// section is used in place of Group1, even when it fails or is unreachable; a forged answer moves
// on to the next server. next keeps -5, and url keeps "<kept>", unless an answer sets them.
TEST_F(ServerChoiceTest, SectionsTable) {
  const int ready = StartPatchServer(patchtest::RuleTable(1001, "h", ""));
  const int fail = StartPatchServer(patchtest::RuleTable(900, "h", ""));
  const int update = StartPatchServer(patchtest::RuleTable(1200, "127.0.0.1", "p"));
  const int forged = StartPatchServer(
      R"({"entries": {"1001": {"answer": "UPDATE 127.0.0.1 p 1002.exe\r\nhttp://127.0.0.2/x.exe"}}})");
  const int closed = testpeers::Port("CLOSED_PORT");
  struct Row {
    const char* name;
    patchtest::ServerList group1, server;
    int code;
    int next;
    const wchar_t* url;
  } rows[] = {
      {"group1 only, the second answers", {{"127.0.0.1", closed}, {"127.0.0.1", ready}}, {}, kPatchReady, 1001,
       L"<kept>"},
      {"group1 update", {{"127.0.0.1", update}}, {}, kPatchUpdate, 1002, L"http://127.0.0.1/p/1002.exe"},
      {"server overrides group1", {{"127.0.0.1", ready}}, {{"127.0.0.1", fail}}, kPatchFail, -5, L"<kept>"},
      {"unreachable server entry", {{"127.0.0.1", update}}, {{"127.0.0.1", closed}}, kPatchNoAnswer, -5, L"<kept>"},
      {"a named host counts as unreachable", {}, {{"localhost", ready}}, kPatchNoAnswer, -5, L"<kept>"},
      {"a forged second url sends on to the next server", {{"127.0.0.1", forged}, {"127.0.0.1", ready}}, {},
       kPatchReady, 1001, L"<kept>"},
      {"nobody listed", {}, {}, kPatchNoAnswer, -5, L"<kept>"},
  };
  // One folder for all rows; WriteServers deletes and rewrites SocketConfig.ini for each row.
  patchtest::LauncherFolder folder;
  for (const Row& row : rows) {
    folder.WriteServers(row.group1, row.server);
    int next = -5;
    std::wstring url = L"<kept>";
    EXPECT_EQ(QuerySocketServers(folder.path(), 1001, &next, &url), row.code) << row.name;
    EXPECT_EQ(next, row.next) << row.name;
    EXPECT_EQ(url, row.url) << row.name;
  }
  // The forged server was asked exactly once: after its answer was rejected, the next server was
  // asked instead of asking it again.
  EXPECT_EQ(patchtest::Requests(forged).size(), 1u);
}

// Without a SocketConfig.ini the answer is kPatchNoAnswer and next is left as it was.
TEST_F(ServerChoiceTest, NoSocketConfigIsNoAnswer) {
  patchtest::LauncherFolder folder;
  int next = -5;
  std::wstring url = L"<kept>";
  EXPECT_EQ(QuerySocketServers(folder.path(), 1001, &next, &url), kPatchNoAnswer);
  EXPECT_EQ(next, -5);
}

// The rows pin the reading: leading blanks and trailing junk around the digits are accepted.
// "abc", "" and "1000" read as kNoKnownVersion but still count, so the query stores that value.
// Values such as 999, 9999, -2000000000 or overflowing digits also read as kNoKnownVersion but do
// not count, so m_nCurVersion keeps 4242.
TEST(ClientVersion, VersionFileTable) {
  patchtest::LauncherFolder folder;
  CGameUpdate update;
  EXPECT_EQ(update.QueryPatches(folder.path(), false), -1);
  EXPECT_EQ(update.m_nCurVersion, kNoKnownVersion);
  EXPECT_EQ(update.ReadClientVersion(folder.path()), kNoKnownVersion);
  const struct {
    const char* text;
    int version;
    bool counts;  // false: the file counts as missing for the query
  } cases[] = {{"1005", 1005, true},
               {" 1007\r\n", 1007, true},
               {"1008junk", 1008, true},
               {"abc", kNoKnownVersion, true},
               {"", kNoKnownVersion, true},
               {"1000", kNoKnownVersion, true},
               {"9998", 9998, true},
               // No patch name leads there: counted from, -2000000000 stalled the road.
               {"-2000000000", kNoKnownVersion, false},
               {"999", kNoKnownVersion, false},
               {"9999", kNoKnownVersion, false},
               {"2147483647", kNoKnownVersion, false},
               {"99999999999", kNoKnownVersion, false}};
  for (const auto& c : cases) {
    folder.WriteVersionText(c.text);
    EXPECT_EQ(update.ReadClientVersion(folder.path()), c.version) << c.text;
    // ReadClientVersion both returns the version and stores it in m_nCurVersion.
    EXPECT_EQ(update.m_nCurVersion, c.version);
    // Without servers the query gives -1 either way; a file that counts sets
    // the version the collection starts from.
    update.m_nCurVersion = 4242;
    // m_nCurVersion was just preset to 4242, so whether QueryPatches overwrote it shows whether
    // the file counted.
    EXPECT_EQ(update.QueryPatches(folder.path(), false), -1) << c.text;
    EXPECT_EQ(update.m_nCurVersion, c.counts ? c.version : 4242) << c.text;
  }
  // Doubled and trailing backslashes collapse: "C:\a\\b\" becomes "C:\a\b\version.dat".
  EXPECT_EQ(ClientVersionPath(L"C:\\a\\\\b\\"), L"C:\\a\\b\\version.dat");
}

// The launcher's folder on a drive or on a share, with or without a trailing
// backslash: each path built from it has one backslash per step and keeps a
// share's leading two (without them it names a folder on the current drive).
TEST(LauncherPaths, DriveShareAndTrailingBackslashFolders) {
  const struct {
    const wchar_t* folder;
    const wchar_t* plain;  // the folder without a trailing backslash
  } rows[] = {
      {L"c:\\games\\inst", L"c:\\games\\inst"},
      {L"c:\\games\\inst\\", L"c:\\games\\inst"},
      {L"\\\\srv\\share\\inst", L"\\\\srv\\share\\inst"},
      {L"\\\\srv\\share\\inst\\", L"\\\\srv\\share\\inst"},
      {L"\\\\srv\\share", L"\\\\srv\\share"},
  };
  for (const auto& row : rows) {
    // Puts the folder under test into every failure message of this row.
    SCOPED_TRACE(patchtest::Utf8(row.folder));
    const std::wstring plain = row.plain;
    EXPECT_EQ(SocketConfigPath(row.folder), plain + L"\\Morrowgate\\SocketConfig.ini");
    EXPECT_EQ(ClientVersionPath(row.folder), plain + L"\\version.dat");
    EXPECT_EQ(DownloadFolderOf(row.folder), plain + L"\\Download");
  }
}

// config.ini supplies ProcessName from [check] and StartUrlCh from [program]. They land in
// texts[1] and texts[15]; ProgramFolder is the folder path lowercased, in the ANSI code page; the
// listed texts stay empty and the integers take fixed values.
TEST(GameLoadInfo, OneRecordFromThePatchersConfig) {
  patchtest::LauncherFolder folder;
  WritePrivateProfileStringW(L"check", L"ProcessName", L"Tarvek.exe", (folder / L"Morrowgate\\config.ini").c_str());
  WritePrivateProfileStringW(L"program", L"StartUrlCh", L"http://start", (folder / L"Morrowgate\\config.ini").c_str());
  CGameLoadInfo info;
  EXPECT_EQ(info.First(), nullptr);
  ASSERT_TRUE(info.Load());
  ASSERT_TRUE(info.Load());  // filled anew, not appended
  ASSERT_EQ(info.Records().size(), 1u);
  const GameLoadRecord& r = *info.First();
  EXPECT_EQ(r.gameId, 1);
  EXPECT_EQ(r.texts[1], "Tarvek.exe");
  EXPECT_EQ(r.ProcessName(), "Tarvek.exe");
  std::wstring lower = folder.path();
  // Lowercases the copy in place, as ProgramFolder is compared in lower case.
  CharLowerBuffW(&lower[0], static_cast<DWORD>(lower.size()));
  EXPECT_EQ(r.ProgramFolder(), base::WideToNarrow(lower, CP_ACP));
  EXPECT_EQ(r.texts[15], "http://start");
  for (size_t i : {0u, 3u, 4u, 5u, 7u, 14u, 16u, 19u}) EXPECT_TRUE(r.texts[i].empty()) << i;
  EXPECT_EQ(r.integers, (std::array<int32_t, kGameRecordIntegers>{1, 51, 1, 0, 0, 0, 0, 0, 0}));

  // Without config.ini, Load still succeeds and gives a record with an empty process name.
  DeleteFileW((folder / L"Morrowgate\\config.ini").c_str());
  ASSERT_TRUE(info.Load());
  EXPECT_TRUE(info.First()->ProcessName().empty());
}

}  // namespace
}  // namespace launcher
