// The worker pass, scenario by scenario: the exact calls on listeners, items
// and the seam, the results, and the log lines.
#include <gtest/gtest.h>

#include <functional>

#include "object_fixture.h"

namespace {

using resdown::DiffLookup;
using resdown_test::ObjectFixture;
using resdown_test::ScriptedActions;

// One table row: the script configures the scripted actions before the object starts, then the
// pass's events, per-item results and log are compared with the row's expectations.
struct PassCase {
  const char* label;
  const char* type;     // configured type
  // When true, items are pushed with PushReq and the pass is run with RunDownloadsNow(0), so
  // events are compared from "beginpass"; otherwise events are compared from "preparechecklist".
  bool runNow;          // RunDownloadsNow instead of a push phase's check-list thread
  std::vector<std::string> names;
  std::function<void(ScriptedActions&)> script;
  // Compared exactly, with EXPECT_EQ, so every event of the pass must be listed, including repeats
  // for retries.
  std::vector<std::string> events;  // from the first event of the pass on
  std::vector<int> results;         // per item, in push order
  // Checked by LogHasInOrder as an ordered subsequence, so other log lines may sit between these.
  std::vector<std::string> log;     // these lines in this order ("..." suffix: prefix)
};

// With type "1" the first attempt goes to the cdn base and every later attempt to the down base.
// With type "0" every attempt uses the down base, as the retry cases show.
const char kDownloadA0[] = "download http://cdn/7/a base http://cdn into C:\\root\\Download\\0";
const char kDownloadA1[] = "download http://down/7/a base http://down into C:\\root\\Download\\0";

std::vector<PassCase> Cases() {
  // The server list holds "a" and the difference lookup says it must be fetched.
  auto fetchA = [](ScriptedActions& s) {
    s.serverNames = {"a"};
    s.lookups["a"] = DiffLookup::kFetch;
  };
  return {
      {"check list failed",
       "1",
       false,
       {"a", "b"},
       [](ScriptedActions& s) { s.checkListOk = false; },
       {"preparechecklist", "verify 0", "beginpass", "checkfail q1", "end q1 a 1", "result a 1", "checkfail q1",
        "end q1 b 1", "result b 1"},
       {1, 1},
       {"LockPushBuffer", "UnLockPushBuffer", "checklist opt fail", "OnVerifyFilePrepared fail"}},
      {"success",
       "1",
       false,
       {"a"},
       [=](ScriptedActions& s) {
         fetchA(s);
         // One scripted outcome per attempt, in order. In these cases 1 succeeds, 0 ends in a net
         // error (result 2), and -1 ends in not found (result 1).
         s.downloads = {1};
       },
       {"preparechecklist", "verify 1", "beginpass", "begin q1 a", "connect q1", kDownloadA0, "progress q1 a 5/10",
        "extract a 7", "end q1 a 0", "result a 0", "placed a"},
       {0},
       {"checklist opt success", "OnVerifyFilePrepared success", "OnNetDownloadBegin: a", "OnNetConnect: a",
        "OnNetDownloadEnd: a", "DecompressCost: a-..."}},
      {"three net errors, type 1: the CDN first",
       "1",
       false,
       {"a"},
       [=](ScriptedActions& s) {
         fetchA(s);
         // Three failing attempts give three connect/error/end/result rounds, so an item is tried
         // at most three times and keeps the last result, 2.
         s.downloads = {0, 0, 0};
       },
       {"preparechecklist", "verify 1", "beginpass", "begin q1 a",
        "connect q1", kDownloadA0, "progress q1 a 5/10", "neterror q1 2 a", "end q1 a 2", "result a 2",
        "connect q1", kDownloadA1, "progress q1 a 5/10", "neterror q1 2 a", "end q1 a 2", "result a 2",
        "connect q1", kDownloadA1, "progress q1 a 5/10", "neterror q1 2 a", "end q1 a 2", "result a 2"},
       {2},
       {"OnNetConnect: a", "OnNetError: a ", "OnNetConnect: a", "OnNetError: a ", "OnNetConnect: a",
        "OnNetError: a "}},
      {"three net errors, type 0: the origin only",
       "0",
       false,
       {"a"},
       [=](ScriptedActions& s) {
         fetchA(s);
         s.downloads = {0, 0, 0};
       },
       {"preparechecklist", "verify 1", "beginpass", "begin q1 a",
        "connect q1", kDownloadA1, "progress q1 a 5/10", "neterror q1 2 a", "end q1 a 2", "result a 2",
        "connect q1", kDownloadA1, "progress q1 a 5/10", "neterror q1 2 a", "end q1 a 2", "result a 2",
        "connect q1", kDownloadA1, "progress q1 a 5/10", "neterror q1 2 a", "end q1 a 2", "result a 2"},
       {2},
       {}},
      {"net error, then success",
       "1",
       false,
       {"a"},
       [=](ScriptedActions& s) {
         fetchA(s);
         // The first attempt fails on the cdn base; the second, on the down base, succeeds, so the
         // final result is 0 after one reported 2.
         s.downloads = {0, 1};
       },
       {"preparechecklist", "verify 1", "beginpass", "begin q1 a", "connect q1", kDownloadA0, "progress q1 a 5/10",
        "neterror q1 2 a", "end q1 a 2", "result a 2", "connect q1", kDownloadA1, "progress q1 a 5/10",
        "extract a 7", "end q1 a 0", "result a 0", "placed a"},
       {0},
       {}},
      {"no download made: not found, every attempt",
       "1",
       false,
       {"a"},
       [=](ScriptedActions& s) {
         fetchA(s);
         // A not-found attempt emits no "neterror" event. Each of the three attempts logs its own
         // "enRes_Not_Fount" line.
         s.downloads = {-1, -1, -1};
       },
       {"preparechecklist", "verify 1", "beginpass", "begin q1 a", "connect q1", kDownloadA0, "progress q1 a 5/10",
        "end q1 a 1", "result a 1", "connect q1", kDownloadA1, "progress q1 a 5/10", "end q1 a 1", "result a 1",
        "connect q1", kDownloadA1, "progress q1 a 5/10", "end q1 a 1", "result a 1"},
       {1},
       {"enRes_Not_Fount: a ", "enRes_Not_Fount: a ", "enRes_Not_Fount: a "}},
      {"unpack failure: no retry",
       "1",
       false,
       {"a"},
       [=](ScriptedActions& s) {
         fetchA(s);
         s.downloads = {1, 1};
         // The second scripted download is never used, because a failed unpack ends the item with
         // result 1 and no further attempt.
         s.extractOk = false;
       },
       {"preparechecklist", "verify 1", "beginpass", "begin q1 a", "connect q1", kDownloadA0, "progress q1 a 5/10",
        "extract a 7", "end q1 a 1", "result a 1"},
       {1},
       {"a decompress fail"}},
      {"name not in the server list",
       "1",
       false,
       {"a"},
       [](ScriptedActions& s) { s.lookups["a"] = DiffLookup::kFetch; },
       {"preparechecklist", "verify 1", "beginpass", "end q1 a 1", "result a 1"},
       {1},
       {"enRes_Not_Fount: a "}},
      {"current locally: done without an end event",
       "1",
       false,
       {"a"},
       [](ScriptedActions& s) {
         // A kCurrent lookup finishes the item with result 0 and no begin, connect or end event.
         s.serverNames = {"a"};
         s.lookups["a"] = DiffLookup::kCurrent;
       },
       {"preparechecklist", "verify 1", "beginpass", "result a 0"},
       {0},
       {}},
      {"empty difference list",
       "1",
       false,
       {"a"},
       [](ScriptedActions& s) { s.serverNames = {"a"}; },
       {"preparechecklist", "verify 1", "beginpass", "end q1 a 0", "result a 0"},
       {0},
       {}},
      {"RunDownloadsNow: batch notice first, no check-list step",
       "1",
       true,
       {"a", "b"},
       [=](ScriptedActions& s) {
         // Each item gets its own "batch q1" notice. "b" is not in the server list, so it ends
         // with result 1 and no download.
         fetchA(s);
         s.downloads = {1};
       },
       {"beginpass", "batch q1", "begin q1 a", "connect q1", kDownloadA0, "progress q1 a 5/10", "extract a 7",
        "end q1 a 0", "result a 0", "placed a", "batch q1", "end q1 b 1", "result b 1"},
       {0, 1},
       {}},
      {"RunDownloadsNow before any server list: not found",
       "1",
       true,
       {"a"},
       [](ScriptedActions&) {},
       {"beginpass", "batch q1", "end q1 a 1", "result a 1"},
       {1},
       {}},
  };
}

// Lets gtest print the label instead of the struct's bytes when a parameterized case fails.
void PrintTo(const PassCase& c, std::ostream* out) { *out << c.label; }

// True when every expected line appears in log, in this order.
bool LogHasInOrder(const std::vector<std::string>& log, const std::vector<std::string>& expected) {
  // Index of the next expected line. Matching is greedy: each log line can satisfy at most the one
  // expected line at this index.
  size_t at = 0;
  for (const std::string& line : log) {
    // All expected lines are matched, so the rest of the log is irrelevant.
    if (at == expected.size()) break;
    const std::string& want = expected[at];
    // An expected line longer than three characters that ends in "..." is a prefix. For example,
    // "DecompressCost: a-..." matches any line starting with "DecompressCost: a-".
    const bool prefix = want.size() > 3 && want.compare(want.size() - 3, 3, "...") == 0;
    if (prefix ? line.compare(0, want.size() - 3, want, 0, want.size() - 3) == 0 : line == want) ++at;
  }
  // An empty expectation list is always satisfied.
  return at == expected.size();
}

class PassTable : public ObjectFixture {};

class PassScenario : public ObjectFixture, public ::testing::WithParamInterface<PassCase> {};

TEST_P(PassScenario, CallsResultsAndLog) {
  const PassCase& c = GetParam();
  SCOPED_TRACE(c.label);
  // Runs before Start so the configured actions are in place when the object starts.
  c.script(actions);
  Start(c.type);
  CDataQueue* q = Add("q1");
  std::vector<resdown_test::RecordingItem*> pushed;
  for (const std::string& name : c.names) pushed.push_back(Item(name));
  if (c.runNow) {
    for (auto* item : pushed) net->PushReq(q, item);
    EXPECT_TRUE(net->RunDownloadsNow(0));
  } else {
    Push(q, pushed);
  }
  // Every later check assumes the pass has finished, so a timeout aborts the case.
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(EventsFrom(c.runNow ? "beginpass" : "preparechecklist"), c.events);
  // Results are indexed in push order, so each row needs one result per name.
  for (size_t i = 0; i < pushed.size(); ++i) EXPECT_EQ(pushed[i]->result, c.results[i]) << c.names[i];
  // Every pushed item comes back on the pop side in push order, whatever its result.
  EXPECT_EQ(PopAll(q), c.names);
  EXPECT_TRUE(LogHasInOrder(host.Log(), c.log)) << testing::PrintToString(host.Log());
}

// Cases are named case0, case1, … by index, because the labels hold spaces and punctuation that
// gtest does not allow in test names.
INSTANTIATE_TEST_SUITE_P(Table, PassScenario, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<PassCase>& info) {
                           return "case" + std::to_string(info.index);
                         });

TEST_F(PassTable, StoppedDownloadKeepsThePendingResult) {
  actions.serverNames = {"a"};
  actions.lookups["a"] = DiffLookup::kFetch;
  // The download blocks until it is released, so StopAll arrives while a transfer is in progress.
  actions.gateDownloads = true;
  Start();
  CDataQueue* q = Add("q1");
  auto* a = Item("a");
  Push(q, {a});
  ASSERT_TRUE(actions.WaitForBlockedDownload());
  EXPECT_TRUE(net->StopAll(0));
  ASSERT_TRUE(WaitIdle());
  // After "stopped q1" there is no end or result event, so the item's result is never written.
  EXPECT_EQ(EventsFrom("begin q1 a"),
            (std::vector<std::string>{"begin q1 a", "connect q1", kDownloadA0,
                                      "progress q1 a 5/10", "stopped q1"}));
  EXPECT_EQ(a->result, kNetResPending);
  EXPECT_EQ(PopAll(q), std::vector<std::string>{"a"});
}

TEST_F(PassTable, UnreadableLocalListLeavesTheRequestsWaiting) {
  actions.localListOk = false;
  Start();
  CDataQueue* q = Add("q1");
  auto* a = Item("a");
  Push(q, {a});
  ASSERT_TRUE(WaitIdle());
  // With the local list unreadable nothing reaches the pop side, and the requests stay queued.
  EXPECT_FALSE(net->LockPopBuffer());
  EXPECT_TRUE(LogHasInOrder(host.Log(), {"Read local file fail"}));
  actions.localListOk = true;
  actions.serverNames = {"a"};
  // The retry finds "a" on the server with no lookup entry, which is the empty-difference case, so
  // the still-queued request completes with 0.
  EXPECT_TRUE(net->RunDownloadsNow(0));
  EXPECT_EQ(PopAll(q), std::vector<std::string>{"a"});
  EXPECT_EQ(a->result, 0);
}

// With a null category listener the "checkfail q1" event of the failed check list is absent. The
// end and result events still appear.
TEST_F(PassTable, NullCategoryListenerIsSkipped) {
  actions.checkListOk = false;
  Start();
  CDataQueue* q = net->AddCategory("q1", 5, nullptr);
  // The queue is added without the Add helper, so it is named here for the event record.
  record.NameQueue(q, "q1");
  auto* a = Item("a");
  Push(q, {a});
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(EventsFrom("beginpass"), (std::vector<std::string>{"beginpass", "end q1 a 1", "result a 1"}));
}

TEST_F(PassTable, EmptyCategoryPassesThePopListOnce) {
  Start();
  CDataQueue* q = Add("q1");
  EXPECT_TRUE(net->RunDownloadsNow(0));
  ASSERT_TRUE(net->LockPopBuffer());
  // PopReq on an empty category returns nullptr and drops the category from the pop list, so the
  // next LockPopBuffer fails.
  EXPECT_EQ(net->PopReq(q), nullptr);  // leaves the pop list
  net->UnLockPopBuffer();
  EXPECT_FALSE(net->LockPopBuffer());
  // Exactly one lock/unlock pair was traced; the failed second lock adds no debug line.
  EXPECT_TRUE(host.Debug() == (std::vector<std::string>{"LockPopBuffer\n", "UnLockPopBuffer\n"}));
}

TEST_F(PassTable, PackageAddresses) {
  struct UrlCase {
    const char* type;
    int attempt;
    const char* name;
    const char* url;
    const char* base;
  };
  // Type "1" uses the cdn base only on attempt 0. Type "0", and any type that is not a digit,
  // always uses the down base. An empty name fails and leaves both outputs empty.
  const UrlCase cases[] = {
      {"1", 0, "p.7z", "http://cdn/12/p.7z\r\n", "http://cdn"},
      {"1", 1, "p.7z", "http://down/12/p.7z\r\n", "http://down"},
      {"1", 2, "p.7z", "http://down/12/p.7z\r\n", "http://down"},
      {"0", 0, "p.7z", "http://down/12/p.7z\r\n", "http://down"},
      {"x", 0, "p.7z", "http://down/12/p.7z\r\n", "http://down"},  // a non-digit reads as 0
      {"1", 0, "", "", ""},
  };
  for (const UrlCase& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.attempt) + " " + c.name);
    // Recreates the object so Start reads this row's type.
    net.reset();
    Start(c.type);
    std::string url, base;
    EXPECT_EQ(net->BuildPackageUrl(c.attempt, c.name, 12, url, base), c.url[0] != '\0');
    EXPECT_EQ(url, c.url);
    EXPECT_EQ(base, c.base);
  }
}

TEST_F(PassTable, BackslashesInAddressesBecomeSlashes) {
  // Config keys are the ini path, then "|", then the key. The down address is set before the
  // object is constructed.
  host.config[std::string(resdown_test::kRoot) + "\\ini\\AutoCheckQ7.ini|DownDatUrl"] = "http:\\\\down\\x";
  net = std::make_unique<resdown::Q7NetResDown>(host, actions);
  const std::string ini = std::string(resdown_test::kRoot) + "\\ini\\AutoCheckQ7.ini|";
  host.config[ini + "CheckDatUrl"] = "c";
  host.config[ini + "CdnDownDatUrl"] = "c";
  host.config[ini + "type"] = "0";
  ASSERT_TRUE(net->Init(resdown_test::kRoot, nullptr));
  std::string url, base;
  ASSERT_TRUE(net->BuildPackageUrl(0, "p.7z", 3, url, base));
  // Backslashes in the built URL become slashes, but the base is returned exactly as configured.
  EXPECT_EQ(url, "http://down/x/3/p.7z\r\n");
  EXPECT_EQ(base, "http:\\\\down\\x");
}

TEST_F(PassTable, LongLogTextsAreCut) {
  Start();
  CDataQueue* q = Add("q1");
  // The name alone is kLogTextMax long, so with the 17-character "enRes_Not_Fount: " prefix the
  // log text overflows and must be cut to exactly kLogTextMax.
  auto* item = Item(std::string(resdown::kLogTextMax, 'n'));  // "enRes_Not_Fount: " + name is longer
  net->PushReq(q, item);
  // No server list is configured, so the request ends as not found and logs that line last.
  net->RunDownloadsNow(0);
  const auto log = host.Log();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().size(), resdown::kLogTextMax);
  EXPECT_EQ(log.back().compare(0, 17, "enRes_Not_Fount: "), 0);
}

}  // namespace
