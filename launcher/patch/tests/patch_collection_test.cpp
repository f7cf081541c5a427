// The collection of patch URLs: phase 1 over a table of answers, the search
// past 1001 patches, and one collection through the patch-server peer.
#include <gtest/gtest.h>

#include <map>

#include "launcher/patch/game_update.h"
#include "launcher/patch/patch_answer.h"
#include "launcher/patch/patch_collection.h"
#include "launcher/patch/patch_versions.h"
#include "patch_fixture.h"
#include "peers.h"

namespace launcher {
namespace {

int NextCounting(int v) {
  do {
    ++v;
  } while (!IsCountingVersion(v));
  return v;
}

// A server as a function: below last UPDATE to the next counting version,
// at last READY, above FAIL; versions in `special` answer that code instead.
struct RuleServer {
  int last;
  std::map<int, int> special;
  int queries = 0;
  int operator()(int version, int* next, std::wstring* url) {
    ++queries;
    auto it = special.find(version);
    const int code = it != special.end() ? it->second
                     : version < last   ? kPatchUpdate
                     : version == last  ? kPatchReady
                                        : kPatchFail;
    if (code == kPatchUpdate) {
      *next = NextCounting(version);
      *url = L"http://h/p/" + std::to_wstring(*next) + L".exe";
    } else if (code == kPatchReady) {
      *next = version;
    }
    return code;
  }
};

struct CollectCase {
  const char* name;
  int start;
  int last;
  std::map<int, int> special;
  bool firstOnly;
  int result;
  size_t urls;
  int lastVersion;
};

TEST(PatchCollection, PhaseOneTable) {
  const CollectCase cases[] = {
      {"at the last version", 1005, 1005, {}, false, kPatchReady, 0, 1005},
      {"three waiting", 1001, 1005, {}, false, kPatchReady, 3, 1005},       // 1001, 1002, 1003 -> 1005
      {"five waiting", 1001, 1007, {}, false, 3, 5, 1007},
      {"first only", 1001, 1007, {}, true, kPatchUpdate, 1, 777},
      {"first only, ready", 1007, 1007, {}, true, kPatchReady, 0, 1007},
      {"fail after two", 1001, 1007, {{1003, kPatchFail}}, false, kPatchFail, 2, kNoKnownVersion},
      {"silent after two", 1001, 1007, {{1003, kPatchNoAnswer}}, false, kPatchNoAnswer, 2, kNoKnownVersion},
      {"silent after six", 1001, 1099, {{1007, kPatchNoAnswer}}, false, kPatchNoAnswer, 5, kNoKnownVersion},
      {"nobody answers", 1001, 1007, {{1001, kPatchNoAnswer}}, false, kPatchNoAnswer, 0, kNoKnownVersion},
      {"fail at once", 1009, 1007, {}, false, kPatchFail, 0, kNoKnownVersion},
  };
  for (const CollectCase& c : cases) {
    RuleServer server{c.last, c.special};
    std::vector<std::wstring> urls;
    int lastVersion = 777;
    EXPECT_EQ(CollectPatchUrls(std::ref(server), c.start, c.firstOnly, &urls, &lastVersion), c.result) << c.name;
    EXPECT_EQ(urls.size(), c.urls) << c.name;
    EXPECT_EQ(lastVersion, c.lastVersion) << c.name;
  }
  RuleServer server{1007, {}};
  std::vector<std::wstring> urls;
  int lastVersion = 0;
  CollectPatchUrls(std::ref(server), 1001, false, &urls, &lastVersion);
  ASSERT_EQ(urls.size(), 5u);
  EXPECT_EQ(urls[0], L"http://h/p/1002.exe");
  EXPECT_EQ(urls[2], L"http://h/p/1005.exe");  // 1004 is not a version
}

// Past 1001 patches the last version is searched for in the table that
// begins with the version reached: every one of its first 1023 entries is found.
TEST(PatchCollection, SearchFindsEveryLastVersionOfTheTable) {
  int reached = 1001;
  for (int i = 0; i < kCollectionQueriesMax; ++i) reached = NextCounting(reached);
  const auto t = BuildSearchTable(reached);
  for (int j = 0; j < kSearchTableSize - 1; ++j) {
    RuleServer server{t[j], {}};
    std::vector<std::wstring> urls;
    int lastVersion = 0;
    ASSERT_EQ(CollectPatchUrls(std::ref(server), 1001, false, &urls, &lastVersion), 3) << j;
    ASSERT_EQ(urls.size(), static_cast<size_t>(kCollectionQueriesMax)) << j;
    ASSERT_EQ(lastVersion, t[j]) << "index " << j;
    ASSERT_LE(server.queries, kCollectionQueriesMax + 24) << j;
  }
}

TEST(PatchCollection, SearchEndsOnSilence) {
  int reached = 1001;
  for (int i = 0; i < kCollectionQueriesMax; ++i) reached = NextCounting(reached);
  const auto t = BuildSearchTable(reached);
  RuleServer server{t[900], {{t[511], kPatchNoAnswer}}};
  std::vector<std::wstring> urls;
  int lastVersion = 0;
  EXPECT_EQ(CollectPatchUrls(std::ref(server), 1001, false, &urls, &lastVersion), 3);
  EXPECT_EQ(lastVersion, 0);  // untouched: neither phase established one
}

// The whole collection over the peer: 1001 queries, then the search.
TEST(PatchCollection, PastOneThousandPatchesThePeersLastVersionIsFound) {
  if (!testpeers::Available()) GTEST_SKIP() << "no peers";
  patchtest::UseShortQueryWaits();
  int reached = 1001;
  for (int i = 0; i < kCollectionQueriesMax; ++i) reached = NextCounting(reached);
  const int last = BuildSearchTable(reached)[700];
  const int port = patchtest::StartPatchServer(patchtest::RuleTable(last, "127.0.0.1", "p"));
  ASSERT_NE(port, 0);
  patchtest::LauncherFolder folder;
  folder.WriteServers({{"127.0.0.1", port}}, {});
  CGameUpdate update;
  EXPECT_EQ(update.CollectPatchUrls(folder.path(), 1001, false), 3);
  EXPECT_EQ(update.m_arrPatchUrls.size(), static_cast<size_t>(kCollectionQueriesMax));
  EXPECT_EQ(update.m_nLastVersion, last);
  EXPECT_EQ(update.m_arrPatchUrls.front(), L"http://127.0.0.1/p/1002.exe");
}

}  // namespace
}  // namespace launcher
