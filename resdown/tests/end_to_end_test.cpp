// The real osprel.dll against nginx (an origin and a CDN server) and the
// fault peer: the check-list step, every package through the pass with its
// attempts and bases, unpacking, placement, the local list and what the game
// pops, one run of the library per row.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "IQ7NetRes.h"
#include "base/text.h"
#include "fake_client.h"
#include "list_test_support.h"
#include "osprel_run_support.h"
#include "peers.h"
#include "temp_folder.h"

namespace {

using resdown_test::EventRecord;
using resdown_test::RecordingCategoryListener;
using resdown_test::RecordingItem;
using resdown_test::RecordingNetListener;
using listtest::ReadFileBytes;
using resdown_test::Library;
using resdown_test::PopAll;
using resdown_test::Fixture;
using resdown_test::IniText;
using resdown_test::Publish;
using resdown_test::ServerFolders;

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

size_t CountLinesWith(const std::string& text, const std::string& part) {
  size_t count = 0;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) count += line.find(part) != std::string::npos;
  return count;
}

// Where a configured base address points. The fault peer serves the origin's
// files; its behaviour ("status/503", "drop/N", "silent/MS") comes first in
// the path, and each base gets its own request tag.
struct Base {
  enum Server { kOrigin, kCdn, kFault } server;
  const char* behaviour;
};
constexpr Base kOriginBase{Base::kOrigin, nullptr};
constexpr Base kCdnBase{Base::kCdn, nullptr};
Base Fault(const char* behaviour) { return Base{Base::kFault, behaviour}; }

// A base of a run: its address and the requests it logged.
struct LiveBase {
  LiveBase(const Base& base, const ServerFolders& servers, const std::string& tag) {
    switch (base.server) {
      case Base::kOrigin:
        url = testpeers::BaseUrl("NGINX_PORT") + "/" + servers.name + "/pkg";
        log = testpeers::Get("NGINX_LOG");
        break;
      case Base::kCdn:
        url = testpeers::BaseUrl("CDN_PORT") + "/" + servers.name + "/pkg";
        log = testpeers::Get("CDN_LOG");
        break;
      case Base::kFault:
        url = testpeers::BaseUrl("FAULT_PORT") + "/t-" + tag + "/" + base.behaviour + "/" + servers.name + "/pkg";
        log = testpeers::Get("FAULT_LOG_DIR") + "/" + tag + ".log";
        break;
    }
  }
  // Requests for the package id/name this base received.
  size_t Requests(const std::string& folder, int id, const std::string& name) const {
    return CountLinesWith(ReadFileBytes(testpeers::UnixToWinePath(log)),
                          "/" + folder + "/pkg/" + std::to_string(id) + "/" + name + " ");
  }
  std::string url;
  std::string log;  // unix path
};

struct PackageRow {
  const char* name;
  int id;               // in the check list; -1: the list does not name it
  const char* fixture;  // the archive served, or null
  bool onCdn;
  bool onOrigin;
  const char* category;             // its label
  std::vector<std::string> events;  // of this item, progress left out
  int result;
  const char* bases;  // which bases were asked for it: 'C' the CDN base, 'O' the origin base
};

struct RunRow {
  const char* what;
  const char* checkList;  // a packed check list served as it is; null: a plain-text list of the packages
  Base cdn;
  Base origin;
  bool fastListJob;                     // the library's list job on the tests' millisecond settings
  std::vector<std::string> categories;  // labels, in the order they are added
  const char* prioritized;              // moved to the front in the push phase, or null
  std::vector<PackageRow> packages;     // pushed in this order
  std::vector<std::string> served;      // the order in which the pass served them
  const char* localList;
  std::vector<std::string> present;  // paths under the root after the run
  std::vector<std::string> absent;
  bool checkListStays;
  // The first package, asked again once both bases are on nginx, is placed.
  bool laterRequestSucceeds;
  const char* cdnLogHolds;  // a text the CDN base's request log holds, or null
  const char* localBefore = nullptr;  // checklocallist.dat before the run; null: none
  std::vector<std::string> unrequested = {};  // listed packages nobody asks for: "<name> <id>"
  size_t maxRequestsPerBase = 0;  // the most requests either base may get for a package; 0: no bound
  size_t minRequestsPerBase = 0;  // the fewest requests either base must get for a package
};

std::string ListLine(const PackageRow& p) {
  return std::string(p.name) + "[t][4096][0xab][" + std::to_string(p.id) + "]\r\n";
}

// The events that belong to one item: its own, and the listener events of its
// category (they name no item) that lie between its first and last own event.
std::vector<std::string> EventsOf(const std::vector<std::string>& events, const std::string& name,
                                  const std::string& label, size_t* progress) {
  std::vector<std::string> own;
  *progress = 0;
  for (const std::string& e : events) {
    const bool mine = e.find(" " + name) != std::string::npos;
    if (e.rfind("progress", 0) == 0) {
      *progress += mine;
      continue;
    }
    if (mine || e == "connect " + label) own.push_back(e);
  }
  size_t first = own.size();
  size_t last = 0;
  for (size_t k = 0; k < own.size(); ++k) {
    if (own[k].find(" " + name) == std::string::npos) continue;
    first = std::min(first, k);
    last = k;
  }
  if (first == own.size()) return {};
  return std::vector<std::string>(own.begin() + static_cast<std::ptrdiff_t>(first),
                                  own.begin() + static_cast<std::ptrdiff_t>(last) + 1);
}

// The item names in the order of their first recorded event.
std::vector<std::string> ServedOrder(const std::vector<std::string>& events, const std::vector<PackageRow>& packages) {
  std::vector<std::pair<size_t, std::string>> firsts;
  for (const PackageRow& p : packages) {
    for (size_t k = 0; k < events.size(); ++k) {
      if (events[k].rfind("progress", 0) != 0 && events[k].find(std::string(" ") + p.name) != std::string::npos) {
        firsts.emplace_back(k, p.name);
        break;
      }
    }
  }
  std::sort(firsts.begin(), firsts.end());
  std::vector<std::string> order;
  for (const auto& f : firsts) order.push_back(f.second);
  return order;
}

void RunAndCheck(const RunRow& row) {
  ServerFolders servers;
  testfs::TempFolder root;
  static int tagCounter = 0;
  const std::string tagStem = "osprel-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++tagCounter);
  const LiveBase cdn(row.cdn, servers, tagStem + "-cdn");
  const LiveBase origin(row.origin, servers, tagStem + "-origin");

  std::string list = "\\packages\r\n";
  for (const PackageRow& p : row.packages) {
    if (p.id >= 0 && p.fixture != nullptr) {
      const std::string path = "\\pkg\\" + std::to_string(p.id) + "\\" + p.name;
      if (p.onCdn) Publish(Fixture(p.fixture), servers.cdn + path);
      if (p.onOrigin) Publish(Fixture(p.fixture), servers.origin + path);
    }
    if (p.id >= 0) list += " " + ListLine(p);
  }
  for (const std::string& other : row.unrequested) {
    const size_t blank = other.find(' ');
    list += " " + other.substr(0, blank) + "[t][4096][0xab][" + other.substr(blank + 1) + "]\r\n";
  }
  if (row.localBefore != nullptr) {
    ASSERT_TRUE(testfs::WriteWholeFile(root.Wide(L"checklocallist.dat"), row.localBefore));
  }
  const std::string checkList = servers.origin + "\\check\\checkdownloadlist.7z";
  if (row.checkList != nullptr) {
    Publish(Fixture(row.checkList), checkList);
  } else {
    CreateDirectoryA((servers.origin + "\\check").c_str(), nullptr);
    ASSERT_TRUE(testfs::WriteWholeFile(base::NarrowToWide(checkList, CP_ACP), list));
  }
  const std::string checkDatUrl = testpeers::BaseUrl("NGINX_PORT") + "/" + servers.name + "/check";
  const std::string ini = IniText(checkDatUrl, cdn.url, origin.url);
  CreateDirectoryW(root.Wide(L"ini").c_str(), nullptr);
  ASSERT_TRUE(testfs::WriteWholeFile(root.Wide(L"ini\\AutoCheckQ7.ini"), ini));
  // What an earlier unpack left behind never reaches the root with a later one.
  CreateDirectoryW(root.Wide(L"Download").c_str(), nullptr);
  CreateDirectoryW(root.Wide(L"Download\\tmp").c_str(), nullptr);
  ASSERT_TRUE(testfs::WriteWholeFile(root.Wide(L"Download\\tmp\\leftover.txt"), "left behind"));

  Library library(row.fastListJob);
  EventRecord record;
  RecordingNetListener netListener(record);
  RecordingCategoryListener listener(record);
  std::vector<std::unique_ptr<RecordingItem>> items;
  for (const PackageRow& p : row.packages) items.push_back(std::make_unique<RecordingItem>(record, p.name));

  IQ7NetResDown* net = library.Create();
  ASSERT_NE(nullptr, net);
  ASSERT_TRUE(net->Init(root.Narrow().c_str(), &netListener));
  std::map<std::string, CDataQueue*> queues;
  int categoryId = 0;
  for (const std::string& label : row.categories) {
    CDataQueue* q = net->AddCategory(("packages " + label).c_str(), ++categoryId, &listener);
    ASSERT_NE(nullptr, q);
    record.NameQueue(q, label);
    queues[label] = q;
  }
  ASSERT_TRUE(net->LockPushBuffer());
  for (size_t i = 0; i < row.packages.size(); ++i) net->PushReq(queues.at(row.packages[i].category), items[i].get());
  if (row.prioritized != nullptr) net->PrioritizeCategory(queues.at(row.prioritized));
  net->UnLockPushBuffer();
  const auto popped = PopAll(net, queues, row.packages.size());
  net->Uninit();

  // Each category hands its items back in the order they were pushed.
  std::map<std::string, std::vector<std::string>> pushed;
  for (const PackageRow& p : row.packages) pushed[p.category].push_back(p.name);
  EXPECT_EQ(pushed, popped);
  const std::vector<std::string> events = record.Events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ("verify 1", events.front());
  EXPECT_EQ(row.served, ServedOrder(events, row.packages));
  for (size_t i = 0; i < row.packages.size(); ++i) {
    const PackageRow& p = row.packages[i];
    SCOPED_TRACE(p.name);
    size_t progress = 0;
    EXPECT_EQ(p.events, EventsOf(events, p.name, p.category, &progress));
    EXPECT_EQ(p.result, items[i]->result);
    if (p.result == 0 && *p.bases != '\0') {  // fetched: its progress was told
      EXPECT_GT(progress, 0u);
    }
    if (p.id >= 0) {
      // Which base served each attempt: type 1 asks the CDN first, the origin later.
      const bool onCdnBase = std::string(p.bases).find('C') != std::string::npos;
      const bool onOriginBase = std::string(p.bases).find('O') != std::string::npos;
      EXPECT_EQ(onCdnBase, cdn.Requests(servers.name, p.id, p.name) > 0);
      EXPECT_EQ(onOriginBase, origin.Requests(servers.name, p.id, p.name) > 0);
      EXPECT_GE(cdn.Requests(servers.name, p.id, p.name), row.minRequestsPerBase);
      EXPECT_GE(origin.Requests(servers.name, p.id, p.name), row.minRequestsPerBase);
      if (row.maxRequestsPerBase > 0) {
        EXPECT_LE(cdn.Requests(servers.name, p.id, p.name), row.maxRequestsPerBase);
        EXPECT_LE(origin.Requests(servers.name, p.id, p.name), row.maxRequestsPerBase);
      }
    }
  }
  if (row.cdnLogHolds != nullptr) {
    EXPECT_NE(std::string::npos, ReadFileBytes(testpeers::UnixToWinePath(cdn.log)).find(row.cdnLogHolds));
  }
  EXPECT_GT(CountLinesWith(ReadFileBytes(testpeers::UnixToWinePath(testpeers::Get("NGINX_LOG"))),
                           "/" + servers.name + "/check/checkdownloadlist.7z"),
            0u);

  // Placed files, the local list, and what is left in the root.
  for (const std::string& path : row.present) EXPECT_TRUE(Exists(root.Narrow(path))) << path;
  for (const std::string& path : row.absent) EXPECT_FALSE(Exists(root.Narrow(path))) << path;
  EXPECT_FALSE(Exists(root.Narrow("leftover.txt")));
  EXPECT_EQ(row.localList, ReadFileBytes(root.Narrow("checklocallist.dat")));
  EXPECT_EQ(row.checkListStays, Exists(root.Narrow("checkdownloadlist.7z")));
  EXPECT_FALSE(Exists(root.Narrow("checkdownloadlist.dat")));
  EXPECT_EQ(ini, ReadFileBytes(root.Narrow("ini\\AutoCheckQ7.ini")));  // no archive item replaced it

  if (!row.laterRequestSucceeds) return;
  // Later, with both bases answering: the package comes whole, from the CDN.
  const PackageRow& first = row.packages.front();
  const std::string path = "\\pkg\\" + std::to_string(first.id) + "\\" + first.name;
  Publish(Fixture(first.fixture), servers.cdn + path);
  const LiveBase goodCdn(kCdnBase, servers, "");
  const LiveBase goodOrigin(kOriginBase, servers, "");
  ASSERT_TRUE(
      testfs::WriteWholeFile(root.Wide(L"ini\\AutoCheckQ7.ini"), IniText(checkDatUrl, goodCdn.url, goodOrigin.url)));
  EventRecord laterRecord;
  RecordingNetListener laterNetListener(laterRecord);
  RecordingCategoryListener laterListener(laterRecord);
  RecordingItem again(laterRecord, first.name);
  IQ7NetResDown* later = library.Create();
  ASSERT_NE(nullptr, later);
  ASSERT_TRUE(later->Init(root.Narrow().c_str(), &laterNetListener));
  CDataQueue* q = later->AddCategory("later", 1, &laterListener);
  ASSERT_NE(nullptr, q);
  laterRecord.NameQueue(q, "later");
  ASSERT_TRUE(later->LockPushBuffer());
  later->PushReq(q, &again);
  later->UnLockPushBuffer();
  const auto poppedLater = PopAll(later, {{"later", q}}, 1);
  later->Uninit();
  EXPECT_EQ(1u, poppedLater.count("later"));
  size_t progress = 0;
  const std::vector<std::string> laterEvents = laterRecord.Events();
  EXPECT_EQ((std::vector<std::string>{"begin later " + std::string(first.name), "connect later",
                                      "end later " + std::string(first.name) + " 0",
                                      "result " + std::string(first.name) + " 0"}),
            EventsOf(laterEvents, first.name, "later", &progress));
  EXPECT_EQ(0, again.result);
  EXPECT_TRUE(Exists(root.Narrow("a\\b\\c\\three.exe")));
  EXPECT_EQ(std::string(row.localList) + ListLine(first), ReadFileBytes(root.Narrow("checklocallist.dat")));
}


// An item's events when it is fetched: its begin, then per attempt the
// connect, the network error (code 2) and the end and result with its code.
std::vector<std::string> Attempts(const std::string& label, const std::string& name, std::vector<int> codes) {
  std::vector<std::string> events = {"begin " + label + " " + name};
  for (int code : codes) {
    events.push_back("connect " + label);
    if (code == 2) events.push_back("neterror " + label + " 2 " + name);
    events.push_back("end " + label + " " + name + " " + std::to_string(code));
    events.push_back("result " + name + " " + std::to_string(code));
  }
  return events;
}

TEST(OsprelEndToEnd, RunsThroughTheRealLibrary) {
  if (!testpeers::Available()) GTEST_SKIP() << "no peers";
  const std::vector<RunRow> rows = {
      {"packages of every kind through the CDN, then the origin", nullptr, kCdnBase, kOriginBase, false, {"q1"},
       nullptr,
       {{"good.7z", 10, "lzma2.7z", true, true, "q1", Attempts("q1", "good.7z", {0}), 0, "C"},
        {"origin.7z", 11, "bcj2.7z", false, true, "q1", Attempts("q1", "origin.7z", {2, 0}), 0, "CO"},
        {"damaged.7z", 12, "flipped.7z", true, true, "q1", Attempts("q1", "damaged.7z", {1}), 1, "C"},
        {"evil.7z", 13, "dotdot.7z", true, true, "q1", Attempts("q1", "evil.7z", {1}), 1, "C"},
        {"missing.7z", 14, nullptr, false, false, "q1", Attempts("q1", "missing.7z", {2, 2, 2}), 2, "CO"},
        {"unlisted.7z", -1, "lzma2.7z", true, true, "q1", {"end q1 unlisted.7z 1", "result unlisted.7z 1"}, 1, ""}},
       // One pass serves the category's requests in turn.
       {"good.7z", "origin.7z", "damaged.7z", "evil.7z", "missing.7z", "unlisted.7z"},
       "good.7z[t][4096][0xab][10]\r\norigin.7z[t][4096][0xab][11]\r\n",
       // A bad item name fails its archive before any item is written; the
       // archive is sound, so it stays (fetched again it would fail again).
       {"a\\b\\c\\three.exe", "Download\\0\\13-evil.7z"},
       // An archive goes once placed, and when it is damaged (its full length
       // would count as done next time).
       {"evil.txt", "good.txt", "Download\\evil.txt", "Download\\tmp\\good.txt", "Download\\0\\10-good.7z",
        "Download\\0\\12-damaged.7z"},
       true /* a plain-text list stays */, false, nullptr},

      {"a packed check list: only its list is taken from it, then it goes", "checkdownloadlist_extra.7z", kCdnBase,
       kOriginBase, false, {"q1"}, nullptr,
       {{"a.pak", 3, "lzma2.7z", true, true, "q1", Attempts("q1", "a.pak", {0}), 0, "C"},
        {"b.pak", 4, "bcj2.7z", true, true, "q1", Attempts("q1", "b.pak", {0}), 0, "C"}},
       {"a.pak", "b.pak"}, "a.pak[x][100][0x1f][3]\r\nb.pak[y][200][0x20][4]\r\n", {"a\\b\\c\\three.exe", "top.txt"},
       {"Download\\0\\3-a.pak", "Download\\0\\4-b.pak"}, false, false, nullptr},

      {"two categories: the prioritized one is served first, each pops its own", nullptr, kCdnBase, kOriginBase, false,
       {"q1", "q2"}, "q2",
       {{"first.7z", 10, "lzma2.7z", true, true, "q1", Attempts("q1", "first.7z", {0}), 0, "C"},
        {"second.7z", 11, "bcj2.7z", true, true, "q2", Attempts("q2", "second.7z", {0}), 0, "C"},
        {"third.7z", 12, nullptr, false, false, "q2", Attempts("q2", "third.7z", {2, 2, 2}), 2, "CO"}},
       {"second.7z", "third.7z", "first.7z"},
       // Lines in the order the packages were placed.
       "second.7z[t][4096][0xab][11]\r\nfirst.7z[t][4096][0xab][10]\r\n", {"a\\b\\c\\three.exe"}, {}, true, false, nullptr},

      {"HTTP 503 from the CDN: the second attempt gets it from the origin", nullptr, Fault("status/503"), kOriginBase,
       false, {"q1"}, nullptr,
       {{"busy.7z", 10, "lzma2.7z", false, true, "q1", Attempts("q1", "busy.7z", {2, 0}), 0, "CO"}},
       {"busy.7z"}, "busy.7z[t][4096][0xab][10]\r\n", {"a\\b\\c\\three.exe"}, {"Download\\0\\10-busy.7z"}, true,
       false, nullptr},

      {"the connection drops mid-body: the attempt resumes and the package comes whole", nullptr,
       Fault("drop/20000"), kOriginBase, true, {"q1"}, nullptr,
       {{"cut.7z", 10, "lzma2.7z", false, true, "q1", Attempts("q1", "cut.7z", {0}), 0, "C"}},
       {"cut.7z"}, "cut.7z[t][4096][0xab][10]\r\n", {"a\\b\\c\\three.exe", "a\\one.bin"}, {"Download\\0\\10-cut.7z"},
       true, false, "Range: bytes=20000-"},

      {"every answer ends short: each attempt gives up once five tries of a part in a row bring nothing, nothing is placed", nullptr,
       Fault("half"), Fault("half"), true, {"q1"}, nullptr,
       {{"short.7z", 10, "lzma2.7z", false, true, "q1", Attempts("q1", "short.7z", {2, 2, 2}), 2, "CO"}},
       {"short.7z"}, "", {}, {"a", "Download\\0\\10-short.7z"}, true, false, nullptr, nullptr, {},
       // Per attempt a size query and, for each of the two parts (under
       // 2^17 bytes), at most one try per bit of its length (each brings half
       // of what is left) and five that bring nothing; the CDN base gets two
       // of the three attempts.
       2 * (1 + 2 * (17 + 5)),
       // And each base at least one attempt's worth: a try that brought bytes
       // keeps its part going, so the part that gives up first (either half
       // of the 73458-byte package is over 2^14 bytes) was tried at least 15
       // times with bytes coming before its five fruitless tries.
       1 + 15 + 5},

      {"a package listed twice: the entry with the higher id is fetched", nullptr, kCdnBase, kOriginBase, false,
       {"q1"}, nullptr, {{"twice.7z", 5, "lzma2.7z", true, true, "q1", Attempts("q1", "twice.7z", {0}), 0, "C"}},
       {"twice.7z"}, "twice.7z[t][4096][0xab][5]\r\n", {"a\\b\\c\\three.exe"}, {"Download\\0\\5-twice.7z"}, true,
       false, nullptr, nullptr, {"twice.7z 3"}},

      {"both bases stall: every attempt times out, nothing is placed", nullptr, Fault("silent/30000"),
       Fault("silent/30000"), true, {"q1"}, nullptr,
       {{"stalled.7z", 10, "lzma2.7z", false, true, "q1", Attempts("q1", "stalled.7z", {2, 2, 2}), 2, "CO"}},
       {"stalled.7z"}, "", {}, {"top.txt", "a", "Download\\0\\10-stalled.7z"}, true, true, nullptr},

      // A current package is not fetched (result 0, no end); an older id is
      // fetched and its line replaced; the outdated line of a package nobody
      // asked for is dropped when the list is rewritten.
      {"a filled local list", nullptr, kCdnBase, kOriginBase, false, {"q1"}, nullptr,
       {{"current.7z", 10, "lzma2.7z", true, true, "q1", {"result current.7z 0"}, 0, ""},
        {"older.7z", 11, "bcj2.7z", true, true, "q1", Attempts("q1", "older.7z", {0}), 0, "C"}},
       {"current.7z", "older.7z"}, "current.7z[t][4096][0xab][10]\r\nolder.7z[t][4096][0xab][11]\r\n",
       {"a\\b\\c\\three.exe"}, {}, true, false, nullptr,
       "current.7z[t][4096][0xab][10]\r\nolder.7z[t][4096][0xab][9]\r\nother.7z[t][4096][0xab][5]\r\n",
       {"other.7z 6"}},
  };
  for (const RunRow& row : rows) {
    SCOPED_TRACE(row.what);
    RunAndCheck(row);
  }
}

}  // namespace
