// osprel's download entry points: the exports by name and ordinal, NN_Down's
// files under their final names, NN_Down_Multiple with and without a progress
// context, NN_Stop of an unknown id.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "IQ7NetRes.h"
#include "base/text.h"
#include "download/base_url.h"
#include "fake_client.h"
#include "list_test_support.h"
#include "osprel_downloads.h"
#include "progress_context.h"

namespace {

using listtest::TraceCapture;

TEST(OsprelExports, AllFiveByNameAndOrdinal) {
  HMODULE library = LoadLibraryA(OSPREL_DLL);
  ASSERT_NE(nullptr, library);
  const char* const names[] = {"CreateNetResDown", "NN_Down", "NN_Down_Multiple", "NN_Down_Single", "NN_Stop"};
  for (int ordinal = 1; ordinal <= 5; ++ordinal) {
    SCOPED_TRACE(names[ordinal - 1]);
    FARPROC byName = GetProcAddress(library, names[ordinal - 1]);
    ASSERT_NE(nullptr, byName);
    EXPECT_EQ(byName, GetProcAddress(library, MAKEINTRESOURCEA(ordinal)));
  }
  // NN_Stop of an id no job has: 1 here.
  using StopFn = int(WINAPI*)(int);
  auto stop = reinterpret_cast<StopFn>(reinterpret_cast<void*>(GetProcAddress(library, "NN_Stop")));
  EXPECT_EQ(1, stop(5));
  FreeLibrary(library);
}

// osprel's mirror entry point called through the DLL, not only found by name.
TEST(OsprelExports, NNDownSingleFetchesAFileThroughTheDll) {
  if (!testpeers::Available()) GTEST_SKIP() << "no peers";
  const std::string content = listtest::PatternBytes(300000, 3);
  const std::string name = listtest::UniqueName("single") + ".bin";
  const std::string url = listtest::Serve(name, content);
  const std::string folder = listtest::FreshFolder("single");
  HMODULE library = LoadLibraryA(OSPREL_DLL);
  ASSERT_NE(nullptr, library);
  using DownFn = int(WINAPI*)(const char*, const char*, HWND, int, UINT);
  auto single = reinterpret_cast<DownFn>(reinterpret_cast<void*>(GetProcAddress(library, "NN_Down_Single")));
  ASSERT_NE(nullptr, single);
  EXPECT_EQ(1, single((url + "\r\n").c_str(), folder.c_str(), nullptr, 78, 500));
  EXPECT_TRUE(listtest::ReadFileBytes(folder + name) == content);
  EXPECT_FALSE(listtest::FileExists(folder + name + ".dat"));
  FreeLibrary(library);
}

TEST(OsprelDownloads, StopOfAnUnknownIdGivesOne) {
  TraceCapture trace;
  EXPECT_EQ(1, resdown::StopDownload(5));
  EXPECT_TRUE(trace.Contains("NN_stop out <-- id: null"));
}

class OsprelDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testpeers::Available()) GTEST_SKIP() << "no peers";
    listtest::UseFastSettings();
  }
};

TEST_F(OsprelDownloadTest, UrlWithoutSlashIsRefused) {
  TraceCapture trace;
  const std::string folder = listtest::FreshFolder("nn-down-noslash");
  EXPECT_EQ(0, resdown::DownloadList("noslash\r\n", folder.c_str(), nullptr, 0, 500));
  EXPECT_TRUE(trace.Contains("down_nn input szUrl error\n"));
}

// Files land under their final names (the text behind the last slash),
// without part files; a file over two connections is traced without its password.
TEST_F(OsprelDownloadTest, FilesUnderTheirFinalNamesWithoutPartFiles) {
  const std::string small = listtest::PatternBytes(3000, 1);
  const std::string large = listtest::PatternBytes(200000, 2);
  const std::string stem = listtest::UniqueName("nn-down");
  const std::string urls = listtest::Serve(stem + "-small.bin", small) + "\r\n" +
                           listtest::Serve(stem + "-large.bin", large) + "\r\n";
  const std::string folder = listtest::FreshFolder("nn-down");
  TraceCapture trace;
  EXPECT_EQ(1, resdown::DownloadList(urls.c_str(), folder.c_str(), nullptr, 0, 500));
  EXPECT_EQ(small, listtest::ReadFileBytes(folder + stem + "-small.bin"));
  EXPECT_EQ(large, listtest::ReadFileBytes(folder + stem + "-large.bin"));
  EXPECT_FALSE(listtest::FileExists(folder + stem + "-large.bin.hv!"));
  EXPECT_FALSE(listtest::FileExists(folder + stem + "-large.bin.hv$"));
  EXPECT_TRUE(trace.Contains("200000, " + stem + "-large.bin, "));
  EXPECT_TRUE(trace.Contains("quit\n"));
}

// The item's progress operation is called under the counters' lock: two calls
// never overlap, even with two connections; counts reach the item of the package.
class OverlapCheckingItem final : public IQ7NetResReqItem {
 public:
  const char* GetName() override { return "pack.7z"; }
  void SetResult(int) override {}
  void OnDownloadBegin(CDataQueue*, const char*) override {}
  void OnDownloadProgress(CDataQueue*, unsigned int done, unsigned int total) override {
    if (inside_.exchange(true)) overlapped_ = true;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    lastDone = done;
    lastTotal = total;
    ++calls;
    inside_ = false;
  }
  void OnDownloadEnd(CDataQueue*, const char*, int) override {}
  void NotifyPopped() override {}

  std::atomic<bool> overlapped_{false};
  unsigned int lastDone = 0;
  unsigned int lastTotal = 0;
  int calls = 0;

 private:
  std::atomic<bool> inside_{false};
};

TEST_F(OsprelDownloadTest, PackageProgressReachesTheItemOneCallAtATime) {
  const std::string stem = listtest::UniqueName("nn-multi");
  const std::string bytes = listtest::PatternBytes(300000, 3);
  CreateDirectoryA((testpeers::NginxRoot() + stem).c_str(), nullptr);
  CreateDirectoryA((testpeers::NginxRoot() + stem + "\\12").c_str(), nullptr);
  listtest::WriteFileBytes(testpeers::NginxRoot() + stem + "\\12\\pack.7z", bytes);
  const std::string base = testpeers::BaseUrl("NGINX_PORT") + "/" + stem;
  ASSERT_TRUE(down::SetBaseUrl(base::NarrowToWide(base, CP_ACP)));
  const std::string folder = listtest::FreshFolder("nn-multi");
  OverlapCheckingItem item;
  DownloadProgressContext context(nullptr, &item, "pack.7z");
  const std::string urls = base + "/12/pack.7z\r\n";
  EXPECT_EQ(1, resdown::DownloadPackageList(&context, urls.c_str(), folder.c_str(), nullptr, 0, 500));
  EXPECT_EQ(bytes, listtest::ReadFileBytes(folder + "12-pack.7z"));
  EXPECT_FALSE(item.overlapped_.load());
  EXPECT_GT(item.calls, 1);
  EXPECT_EQ(300000u, item.lastDone);
  EXPECT_EQ(300000u, item.lastTotal);

  // Without a context: the same download, no progress to anybody.
  const std::string again = listtest::FreshFolder("nn-multi-null");
  EXPECT_EQ(1, resdown::DownloadPackageList(nullptr, urls.c_str(), again.c_str(), nullptr, 0, 500));
  EXPECT_EQ(bytes, listtest::ReadFileBytes(again + "12-pack.7z"));

  // A data file that cannot be created (a folder holds its name): 0, not 2.
  const std::string blocked = listtest::FreshFolder("nn-multi-blocked");
  ASSERT_TRUE(CreateDirectoryA((blocked + "12-pack.7z.hv!").c_str(), nullptr));
  EXPECT_EQ(0, resdown::DownloadPackageList(nullptr, urls.c_str(), blocked.c_str(), nullptr, 0, 500));
}

}  // namespace
