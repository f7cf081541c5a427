// Links planted where the download library writes its files: a hard link
// and a symbolic link at each name, pointing to a file outside the folder,
// through the list job (with and without part files), the mirror job,
// HttpGetToFile and a request of osprel; and a folder link in place of
// osprel's Download\0. Nothing may be written through a link: the outside
// file keeps its bytes and its name, and the job either downloads into a
// fresh file of its own or fails.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "IQ7NetRes.h"
#include "base/text.h"
#include "download/base_url.h"
#include "download/http_client.h"
#include "fake_client.h"
#include "host_links.h"
#include "list_test_support.h"
#include "osprel_downloads.h"
#include "osprel_run_support.h"
#include "peers.h"
#include "temp_folder.h"

namespace {

using listtest::ReadFileBytes;

const std::string kOutsideBytes = "bytes of a file outside the folder";

enum class LinkKind { kHard, kSymbolic };

std::wstring Wide(const std::string& text) { return base::NarrowToWide(text, CP_ACP); }

std::string WithoutTrailingBackslash(std::string path) {
  if (!path.empty() && path.back() == '\\') path.pop_back();
  return path;
}

// A file outside every job folder (a sibling in the temp folder) and a link to
// it planted at folder + name.
class PlantedLink {
 public:
  PlantedLink(LinkKind kind, const std::string& folder, const std::string& name) {
    const std::string outsideFolder = listtest::FreshFolder("outside");
    outside_ = outsideFolder + "victim.bin";
    listtest::WriteFileBytes(outside_, kOutsideBytes);
    const std::string path = folder + name;
    const std::string linkFolder = path.substr(0, path.rfind('\\'));
    const std::string linkName = path.substr(path.rfind('\\') + 1);
    if (kind == LinkKind::kHard) {
      planted_ = CreateHardLinkA(path.c_str(), outside_.c_str(), nullptr) != 0;
      return;
    }
    // The target relative to the link's folder: up to the temp folder, then
    // into the outside folder.
    char temp[MAX_PATH];
    const std::string tempFolder(temp, GetTempPathA(sizeof temp, temp));
    std::wstring up;
    for (size_t at = tempFolder.size(); at < linkFolder.size(); at = linkFolder.find('\\', at + 1)) up += L"../";
    const std::string outsideName = WithoutTrailingBackslash(outsideFolder).substr(tempFolder.size());
    planted_ = testlinks::MakeFileLink(Wide(linkFolder), Wide(linkName), up + Wide(outsideName) + L"/victim.bin");
  }

  bool planted() const { return planted_; }
  // The outside file still stands with its bytes.
  bool Untouched() const {
    bool exists = false;
    return ReadFileBytes(outside_, &exists) == kOutsideBytes && exists;
  }

 private:
  std::string outside_;
  bool planted_ = false;
};

// A run of one job into folder (a trailing backslash): its result.
using RunJob = std::function<int(const std::string& folder)>;

struct JobRow {
  const char* what;
  std::vector<std::string> names;  // the names the job writes, relative to its folder
  RunJob run;
  int goodResult;          // a good download; any other result is the library's error
  std::string file;        // relative to the folder: what a good download leaves
  std::string fileBytes;   // its bytes
};

// A request of osprel for requestName with root (a trailing backslash) as its
// root: the server's check list holds listText, and publish(origin) puts the
// packages into the server's folder; the item's result.
int OsprelRequestFor(const std::string& root, const std::string& listText, const std::string& requestName,
                     const std::function<void(const std::string& origin)>& publish) {
  resdown_test::ServerFolders servers;
  publish(servers.origin);
  CreateDirectoryA((servers.origin + "\\check").c_str(), nullptr);
  listtest::WriteFileBytes(servers.origin + "\\check\\checkdownloadlist.7z", listText);
  const std::string server = testpeers::BaseUrl("NGINX_PORT") + "/" + servers.name;
  CreateDirectoryA((root + "ini").c_str(), nullptr);
  listtest::WriteFileBytes(root + "ini\\AutoCheckQ7.ini",
                           resdown_test::IniText(server + "/check", server + "/pkg", server + "/pkg"));
  resdown_test::Library library(true);
  resdown_test::EventRecord record;
  resdown_test::RecordingNetListener netListener(record);
  resdown_test::RecordingCategoryListener listener(record);
  resdown_test::RecordingItem item(record, requestName);
  IQ7NetResDown* net = library.Create();
  if (net == nullptr || !net->Init(WithoutTrailingBackslash(root).c_str(), &netListener)) return -1;
  CDataQueue* q = net->AddCategory("links", 1, &listener);
  if (q != nullptr && net->LockPushBuffer()) {
    net->PushReq(q, &item);
    net->UnLockPushBuffer();
    resdown_test::PopAll(net, {{"links", q}}, 1);
  }
  net->Uninit();
  return item.result;
}

// A request for ok.7z (id 3), served at pkg/3/ok.7z.
int OsprelRequest(const std::string& root) {
  return OsprelRequestFor(root, "\\packages\r\n ok.7z[t][4096][0xab][3]\r\n", "ok.7z", [](const std::string& origin) {
    resdown_test::Publish(resdown_test::Fixture("lzma2.7z"), origin + "\\pkg\\3\\ok.7z");
  });
}

class PlantedLinksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testpeers::Available()) GTEST_SKIP() << "no peers";
  }
};

TEST_F(PlantedLinksTest, NothingIsWrittenThroughALinkAtAFileName) {
  const std::string small = listtest::PatternBytes(30000, 5);
  const std::string large = listtest::PatternBytes(300000, 6);  // two parts: both slots used
  const std::string smallName = listtest::UniqueName("links") + ".bin";
  const std::string smallUrl = listtest::Serve(smallName, small);
  const std::string stem = listtest::UniqueName("links-pkg");
  CreateDirectoryA((testpeers::NginxRoot() + stem).c_str(), nullptr);
  CreateDirectoryA((testpeers::NginxRoot() + stem + "\\12").c_str(), nullptr);
  listtest::WriteFileBytes(testpeers::NginxRoot() + stem + "\\12\\pack.7z", large);
  const std::string base = testpeers::BaseUrl("NGINX_PORT") + "/" + stem;

  const std::vector<JobRow> rows = {
      {"list job, written under its final name (osprel's check list)",
       {smallName},
       [&](const std::string& folder) { return resdown::DownloadUrlList(smallUrl.c_str(), folder.c_str()); },
       1, smallName, small},
      {"list job with data and progress files (osprel's packages)",
       {"12-pack.7z.hv!", "12-pack.7z.hv$", "12-pack.7z"},
       [&](const std::string& folder) {
         if (!down::SetBaseUrl(Wide(base))) return -1;
         return resdown::DownloadPackageList(nullptr, (base + "/12/pack.7z\r\n").c_str(), folder.c_str(), nullptr, 0,
                                             500);
       },
       1, "12-pack.7z", large},
      {"mirror job with its resume log",
       {smallName, smallName + ".dat", smallName + ".dat.tmp"},
       [&](const std::string& folder) {
         return resdown::DownloadMirrored((smallUrl + "\r\n").c_str(), folder.c_str(), nullptr, 0, 500);
       },
       1, smallName, small},
      {"whole-file fetch",
       {smallName},
       [&](const std::string& folder) {
         return down::HttpGetToFile(smallUrl.c_str(), folder.c_str(), (folder + smallName).c_str(), nullptr) ? 1 : 0;
       },
       1, smallName, small},
      {"osprel's request: the check list, its unpacked text and a package's data file",
       {"checkdownloadlist.7z", "checkdownloadlist.dat", "Download\\0\\3-ok.7z.hv!"},
       OsprelRequest, kNetResDone, "a\\b\\c\\three.exe", ""},
  };
  const LinkKind kinds[] = {LinkKind::kHard, LinkKind::kSymbolic};
  for (const JobRow& row : rows) {
    for (const std::string& name : row.names) {
      for (LinkKind kind : kinds) {
        SCOPED_TRACE(std::string(row.what) + ": " + name + (kind == LinkKind::kHard ? " (hard link)" : " (symbolic link)"));
        const std::string folder = listtest::FreshFolder("links");
        CreateDirectoryA((folder + "Download").c_str(), nullptr);
        CreateDirectoryA((folder + "Download\\0").c_str(), nullptr);
        const PlantedLink link(kind, folder, name);
        ASSERT_TRUE(link.planted());
        const int result = row.run(folder);
        EXPECT_TRUE(link.Untouched());
        if (result == row.goodResult) {
          bool exists = false;
          const std::string bytes = ReadFileBytes(folder + row.file, &exists);
          EXPECT_TRUE(exists);
          if (!row.fileBytes.empty()) {
            EXPECT_TRUE(bytes == row.fileBytes) << "the download is not whole";
          }
        }
      }
    }
  }
}

TEST_F(PlantedLinksTest, NothingIsWrittenThroughAFolderLinkInPlaceOfDownload0) {
  const std::string root = listtest::FreshFolder("links-root");
  const std::string outside = listtest::FreshFolder("links-outside");
  CreateDirectoryA((root + "Download").c_str(), nullptr);
  const std::string outsideName = WithoutTrailingBackslash(outside).substr(outside.rfind('\\', outside.size() - 2) + 1);
  ASSERT_TRUE(testlinks::MakeFolderLink(Wide(root + "Download"), L"0", L"../../" + Wide(outsideName)));
  EXPECT_NE(kNetResDone, OsprelRequest(root));
  EXPECT_TRUE(listtest::FileExists(root + "checkdownloadlist.7z")) << "the request never reached its download";
  testlinks::RemoveLink(Wide(root + "Download"), L"0");
  EXPECT_TRUE(testfs::Entries(Wide(WithoutTrailingBackslash(outside))).empty()) << "written through the link";
}

// Every file and folder under folder (relative paths), skipping the subtree
// at skip.
void CollectTree(const std::wstring& folder, const std::wstring& relative, const std::wstring& skip,
                 std::set<std::wstring>* out) {
  testfs::ForEachEntry(folder + relative, [&](const WIN32_FIND_DATAW& entry) {
    const std::wstring path = relative + L"\\" + entry.cFileName;
    if (path == skip) return;
    out->insert(path);
    const DWORD attributes = entry.dwFileAttributes;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      CollectTree(folder, path, skip, out);
    }
  });
}

// Names from outside, a category's request and the server's check list, that
// would reach past osprel's folders if they became a path: each requested
// with the check list holding it too (with a package where its URL leads)
// or not. osprel's root sits four folders deep in a box with a sibling
// folder, so a climb out of the root lands in the box; the box outside the
// root's tree and the absolute places the names point at stay as they were.
// A request either fails or places its files inside the root.
TEST_F(PlantedLinksTest, NoNameFromOutsideWritesOutsideTheRoot) {
  const std::vector<std::string> hostileNames = {
      "../../pc.7z", "..\\..\\pc.7z", "C:\\x\\pc.7z", "\\\\srv\\share\\pc.7z",
      "/abs/pc.7z",  "pc.7z:stream",   "CON.7z",       "sub/../../pc.7z",
  };
  struct NameRow {
    std::string requested;
    std::string listed;  // a second package line of the check list ("" for none)
    std::string folderLine;
    bool placed;  // the request fetches and places the package
  };
  // A good name under a good folder line, and under a folder line that
  // climbs (the check list skips the lines under it).
  std::vector<NameRow> rows = {{"ok.7z", "", "\\packages", true},
                               {"ok.7z", "", "\\..\\..\\..\\..\\..\\planted", false}};
  for (const std::string& name : hostileNames) {
    rows.push_back({name, "", "\\packages", false});
    rows.push_back({name, name, "\\packages", false});
  }

  char cwd[MAX_PATH];
  const std::string current(cwd, GetCurrentDirectoryA(sizeof cwd, cwd));
  char temp[MAX_PATH];
  const std::string tempFolder(temp, GetTempPathA(sizeof temp, temp));
  const std::vector<std::string> absoluteSpots = {"C:\\x\\pc.7z", "C:\\abs\\pc.7z", "C:\\pc.7z",
                                                  current + "\\pc.7z", tempFolder + "pc.7z"};
  for (const NameRow& row : rows) {
    SCOPED_TRACE("requested " + row.requested + (row.listed.empty() ? "" : ", listed too") + ", folder line " +
                 row.folderLine);
    const std::string box = listtest::FreshFolder("names-box");
    const std::wstring wideBox = Wide(WithoutTrailingBackslash(box));
    const std::string root = box + "u1\\u2\\u3\\u4\\root\\";
    resdown_test::Publish(resdown_test::Fixture("lzma2.7z"), box + "sibling\\keep.7z");
    for (size_t at = root.find('\\', box.size()); at != std::string::npos; at = root.find('\\', at + 1)) {
      CreateDirectoryA(root.substr(0, at).c_str(), nullptr);
    }
    std::set<std::wstring> before;
    CollectTree(wideBox, L"", L"\\u1\\u2\\u3\\u4\\root", &before);
    std::vector<bool> spotsBefore;
    for (const std::string& spot : absoluteSpots) spotsBefore.push_back(listtest::FileExists(spot));

    std::string listText = row.folderLine + "\r\n ok.7z[t][4096][0xab][3]\r\n";
    if (!row.listed.empty()) listText += " " + row.listed + "[t][4096][0xab][3]\r\n";
    const int result = OsprelRequestFor(root, listText, row.requested, [](const std::string& origin) {
      // Where a climbing URL below pkg/3/ leads, and the package itself.
      for (const char* place : {"\\pkg\\3\\ok.7z", "\\pkg\\3\\pc.7z", "\\pkg\\pc.7z", "\\pc.7z",
                                "\\pkg\\3\\sub\\pc.7z"}) {
        resdown_test::Publish(resdown_test::Fixture("lzma2.7z"), origin + place);
      }
    });

    if (result == kNetResDone) {
      EXPECT_TRUE(listtest::FileExists(root + "a\\b\\c\\three.exe")) << "a package placed elsewhere";
    }
    EXPECT_EQ(row.placed, result == kNetResDone) << "result " << result;
    std::set<std::wstring> after;
    CollectTree(wideBox, L"", L"\\u1\\u2\\u3\\u4\\root", &after);
    for (const std::wstring& path : after) {
      EXPECT_TRUE(before.count(path) != 0) << "written outside the root: " << base::WideToNarrow(path, CP_ACP);
    }
    EXPECT_EQ(before.size(), after.size());
    for (size_t i = 0; i < absoluteSpots.size(); ++i) {
      EXPECT_EQ(spotsBefore[i], listtest::FileExists(absoluteSpots[i])) << absoluteSpots[i];
    }
    testfs::RemoveTree(wideBox);
  }
}

}  // namespace
