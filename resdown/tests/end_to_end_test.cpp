// The real osprel.dll against nginx (an origin and a CDN server): the
// check-list step, every package through the pass with its attempts and
// bases, unpacking, placement, the local list and what the game pops.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "IQ7NetRes.h"
#include "base/text.h"
#include "fake_client.h"
#include "peers.h"
#include "temp_folder.h"

namespace {

using resdown_test::EventRecord;
using resdown_test::RecordingCategoryListener;
using resdown_test::RecordingItem;
using resdown_test::RecordingNetListener;

std::string Fixture(const std::string& name) { return std::string(RESDOWN_FIXTURE_DIR) + "/" + name; }
bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

size_t CountLinesWith(const std::string& text, const std::string& part) {
  size_t count = 0;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) count += line.find(part) != std::string::npos;
  return count;
}

// Makes every missing folder of a Windows path and copies source there.
void Publish(const std::string& source, const std::string& target) {
  for (size_t at = target.find('\\', 3); at != std::string::npos; at = target.find('\\', at + 1)) {
    CreateDirectoryA(target.substr(0, at).c_str(), nullptr);
  }
  ASSERT_TRUE(CopyFileA(source.c_str(), target.c_str(), FALSE)) << target;
}

// A test's own folder on both servers, so tests never see each other's files.
struct ServerFolders {
  ServerFolders() {
    static int counter = 0;
    name = "osprel_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(++counter);
    origin = testpeers::NginxRoot() + name;
    cdn = testpeers::UnixToWinePath(testpeers::Get("CDN_ROOT")) + "\\" + name;
  }
  std::string name;
  std::string origin;  // Windows paths of the folders
  std::string cdn;
};

struct PackageRow {
  const char* name;
  const char* fixture;  // the archive served, or null
  bool onCdn;
  bool onOrigin;
  std::vector<std::string> events;  // of this item, progress left out
  int result;
};

TEST(OsprelEndToEnd, PackagesThroughTheRealLibrary) {
  if (!testpeers::Available()) GTEST_SKIP() << "no peers";
  ServerFolders servers;
  testfs::TempFolder root;
  const std::vector<PackageRow> rows = {
      {"good.7z", "lzma2.7z", true, true,
       {"begin q1 good.7z", "connect q1", "end q1 good.7z 0", "result good.7z 0"}, 0},
      {"origin.7z", "bcj2.7z", false, true,
       {"begin q1 origin.7z", "connect q1", "neterror q1 2 origin.7z", "end q1 origin.7z 2", "result origin.7z 2",
        "connect q1", "end q1 origin.7z 0", "result origin.7z 0"}, 0},
      {"damaged.7z", "flipped.7z", true, true,
       {"begin q1 damaged.7z", "connect q1", "end q1 damaged.7z 1", "result damaged.7z 1"}, 1},
      {"evil.7z", "dotdot.7z", true, true,
       {"begin q1 evil.7z", "connect q1", "end q1 evil.7z 1", "result evil.7z 1"}, 1},
      {"missing.7z", nullptr, false, false,
       {"begin q1 missing.7z", "connect q1", "neterror q1 2 missing.7z", "end q1 missing.7z 2", "result missing.7z 2",
        "connect q1", "neterror q1 2 missing.7z", "end q1 missing.7z 2", "result missing.7z 2", "connect q1",
        "neterror q1 2 missing.7z", "end q1 missing.7z 2", "result missing.7z 2"}, 2},
      {"unlisted.7z", "lzma2.7z", true, true, {"end q1 unlisted.7z 1", "result unlisted.7z 1"}, 1},
  };
  // The server list names every package but the unlisted one, ids 10 and up.
  std::string list = "\\packages\r\n";
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::string id = std::to_string(10 + i);
    if (rows[i].fixture != nullptr) {
      const std::string path = "\\pkg\\" + id + "\\" + rows[i].name;
      if (rows[i].onCdn) Publish(Fixture(rows[i].fixture), servers.cdn + path);
      if (rows[i].onOrigin) Publish(Fixture(rows[i].fixture), servers.origin + path);
    }
    if (std::string(rows[i].name) != "unlisted.7z") list += std::string(" ") + rows[i].name + "[t][4096][0xab][" + id + "]\r\n";
  }
  CreateDirectoryA((servers.origin + "\\check").c_str(), nullptr);
  ASSERT_TRUE(testfs::WriteWholeFile(base::NarrowToWide(servers.origin + "\\check\\checkdownloadlist.7z", CP_ACP), list));
  const std::string origin = testpeers::BaseUrl("NGINX_PORT") + "/" + servers.name;
  const std::string cdn = testpeers::BaseUrl("CDN_PORT") + "/" + servers.name;
  CreateDirectoryW(root.Wide(L"ini").c_str(), nullptr);
  ASSERT_TRUE(testfs::WriteWholeFile(root.Wide(L"ini\\AutoCheckQ7.ini"),
                                     "[config]\r\nCheckDatUrl=" + origin + "/check\r\nCdnDownDatUrl=" + cdn +
                                         "/pkg\r\nDownDatUrl=" + origin + "/pkg\r\ntype=1\r\n"));

  HMODULE library = LoadLibraryA(OSPREL_DLL);
  ASSERT_NE(nullptr, library);
  auto create = reinterpret_cast<CreateNetResDownFn>(reinterpret_cast<void*>(GetProcAddress(library, "CreateNetResDown")));
  ASSERT_NE(nullptr, create);
  EventRecord record;
  RecordingNetListener netListener(record);
  RecordingCategoryListener listener(record);
  std::vector<std::unique_ptr<RecordingItem>> items;
  for (const PackageRow& row : rows) items.push_back(std::make_unique<RecordingItem>(record, row.name));

  IQ7NetResDown* net = create();
  ASSERT_NE(nullptr, net);
  ASSERT_TRUE(net->Init(root.Narrow().c_str(), &netListener));
  CDataQueue* q = net->AddCategory("packages", 1, &listener);
  ASSERT_NE(nullptr, q);
  record.NameQueue(q, "q1");
  ASSERT_TRUE(net->LockPushBuffer());
  for (auto& item : items) net->PushReq(q, item.get());
  net->UnLockPushBuffer();

  std::vector<std::string> popped;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (popped.size() < rows.size() && std::chrono::steady_clock::now() < deadline) {
    if (net->LockPopBuffer()) {
      while (IQ7NetResReqItem* item = net->PopReq(q)) popped.push_back(item->GetName());
      net->UnLockPopBuffer();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  net->Uninit();

  // Finishing order is push order: one pass serves the category's requests in turn.
  std::vector<std::string> names;
  for (const PackageRow& row : rows) names.push_back(row.name);
  EXPECT_EQ(names, popped);
  const std::vector<std::string> events = record.Events();
  EXPECT_EQ("verify 1", events.front());
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    std::vector<std::string> own;
    size_t progress = 0;
    for (const std::string& e : events) {
      const bool mine = e.find(std::string(" ") + rows[i].name) != std::string::npos;
      if (e.rfind("progress", 0) == 0) {
        progress += mine;
        continue;
      }
      // Listener events name no item: they belong to the item whose events surround them.
      if (mine || e == "connect q1") own.push_back(e);
    }
    // Keep the connects that lie between this item's first and last own event.
    std::vector<std::string> mineOnly;
    bool inside = false;
    size_t lastMine = 0;
    for (size_t k = 0; k < own.size(); ++k) {
      if (own[k].find(rows[i].name) != std::string::npos) lastMine = k;
    }
    for (size_t k = 0; k <= lastMine && k < own.size(); ++k) {
      const bool mine = own[k].find(rows[i].name) != std::string::npos;
      if (mine) inside = true;
      if (inside) mineOnly.push_back(own[k]);
    }
    EXPECT_EQ(rows[i].events, mineOnly);
    EXPECT_EQ(rows[i].result, items[i]->result);
    if (rows[i].result == 0) {
      EXPECT_GT(progress, 0u);
    }
  }

  // Bases per attempt: type 1 asks the CDN first, the origin for later attempts.
  const std::string cdnLog = ReadAll(testpeers::Get("CDN_LOG"));
  const std::string originLog = ReadAll(testpeers::Get("NGINX_LOG"));
  EXPECT_GT(CountLinesWith(cdnLog, "/" + servers.name + "/pkg/10/good.7z"), 0u);
  EXPECT_EQ(0u, CountLinesWith(originLog, "/" + servers.name + "/pkg/10/good.7z"));
  EXPECT_GT(CountLinesWith(cdnLog, "/" + servers.name + "/pkg/11/origin.7z"), 0u);
  EXPECT_GT(CountLinesWith(originLog, "/" + servers.name + "/pkg/11/origin.7z"), 0u);
  EXPECT_GT(CountLinesWith(originLog, "/" + servers.name + "/check/checkdownloadlist.7z"), 0u);

  // Placed files, the local list, and what is left in the download folder.
  EXPECT_TRUE(Exists(root.Narrow("a\\b\\c\\three.exe")));
  EXPECT_FALSE(Exists(root.Narrow("evil.txt")));
  EXPECT_FALSE(Exists(root.Narrow("Download\\evil.txt")));
  EXPECT_FALSE(Exists(root.Narrow("good.txt")));
  EXPECT_EQ("good.7z[t][4096][0xab][10]\r\norigin.7z[t][4096][0xab][11]\r\n", ReadAll(root.Narrow("checklocallist.dat")));
  EXPECT_FALSE(Exists(root.Narrow("Download\\0\\10-good.7z")));
  EXPECT_FALSE(Exists(root.Narrow("Download\\0\\12-damaged.7z")));  // deleted: fetched afresh next time
  EXPECT_TRUE(Exists(root.Narrow("checkdownloadlist.7z")));        // a plain-text list stays
  FreeLibrary(library);
}

}  // namespace
