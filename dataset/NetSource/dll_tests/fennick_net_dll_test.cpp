// fennick.dll's network resource control in its run folder with the real
// osprel.dll, against nginx on loopback: a requested package is downloaded
// and unpacked into the root, its waiter released and the package sink told
// with its event values; a package nginx lacks ends with a net error, its
// waiter released all the same and fennick's line in the engine log.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "IQ7NetResControl.h"
#include "base/text.h"
#include "engine_test_controls.h"
#include "fake_client.h"
#include "peers.h"
#include "temp_folder.h"

namespace {

using resdown_test::EventRecord;

// Joins with "/" below RESDOWN_FIXTURE_DIR, whatever separator the rest of the path uses.
std::string Fixture(const std::string& name) { return std::string(RESDOWN_FIXTURE_DIR) + "/" + name; }
// True for any existing file or folder, since only the attribute query's failure is checked.
bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void WriteAt(const std::string& path, const std::string& bytes) {
  // Makes every parent folder in turn; the search starts past the first three characters, so a
  // drive prefix such as "C:\" is never passed to CreateDirectoryA. For "C:\t\a\b.txt" it creates
  // "C:\t", then "C:\t\a". A folder that already exists fails quietly.
  for (size_t at = path.find('\\', 3); at != std::string::npos; at = path.find('\\', at + 1)) {
    CreateDirectoryA(path.substr(0, at).c_str(), nullptr);
  }
  // The narrow path goes through the ANSI code page, so the wide write names the same file as the
  // "A" calls used elsewhere.
  ASSERT_TRUE(testfs::WriteWholeFile(base::NarrowToWide(path, CP_ACP), bytes)) << path;
}

void Publish(const std::string& source, const std::string& target) {
  // The empty write only creates the target's folders; CopyFileA with FALSE then overwrites that
  // empty file.
  WriteAt(target, "");
  ASSERT_TRUE(CopyFileA(source.c_str(), target.c_str(), FALSE)) << target;
}

std::string EngineLog() {
  std::string text(65536, '\0');
  const unsigned length = LumiskTest_LogText(0, &text[0], static_cast<unsigned>(text.size()));
  // A reported length at or above the 64 KiB buffer is cut to size - 1 characters; shorter text
  // keeps its reported length.
  text.resize(length < text.size() ? length : text.size() - 1);
  return text;
}

class PackageSink final : public IQ7NetResPackageSink {
 public:
  // Holds a reference to the test's pointer variable, so each callback uses whichever control that
  // variable names when the callback arrives.
  explicit PackageSink(IQ7NetResControl*& control) : control_(control) {}
  // Each completion checks the package belongs to the reported deque and records "alias result msg
  // param1 param2".
  void OnPackageDone(void* deque, void* package, int result, int msg, int param1, int param2) override {
    EXPECT_EQ(control_->GetPackageDeque(package), deque);
    calls.push_back(std::string(control_->GetPackageAlias(package)) + " " + std::to_string(result) + " " +
                    std::to_string(msg) + " " + std::to_string(param1) + " " + std::to_string(param2));
  }
  std::vector<std::string> calls;

 private:
  IQ7NetResControl*& control_;
};

class ItemSink final : public IQ7NetResItemSink {
 public:
  explicit ItemSink(EventRecord& record) : record_(record) {}
  void OnItemBegin(CDataQueue*, const char* name) override { record_.Add(std::string("item-begin ") + name); }
  void OnItemProgress(CDataQueue*, unsigned int, unsigned int) override {}
  void OnItemEnd(CDataQueue*, const char* name, int code) override {
    record_.Add(std::string("item-end ") + name + " " + std::to_string(code));
  }

 private:
  EventRecord& record_;
};

TEST(FennickNetDll, RequestedPackagesThroughTheRealOsprel) {
  // The server side: a plain-text check list naming both packages; only good.7z is there.
  static int counter = 0;
  // Process id plus a counter keeps each run's server files in their own folder.
  const std::string folder = "fennick_net_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(++counter);
  const std::string origin = testpeers::NginxRoot() + folder;
  // Only good.7z is published; missing.7z is named in the check list but absent from the server.
  Publish(Fixture("lzma2.7z"), origin + "\\pkg\\10\\good.7z");
  WriteAt(origin + "\\check\\checkdownloadlist.7z",
          "\\packages\r\n good.7z[t][4096][0xab][10]\r\n missing.7z[t][4096][0xab][14]\r\n");
  const std::string base = testpeers::BaseUrl("NGINX_PORT") + "/" + folder;

  // The game root: osprel's configuration, the category and its detail file.
  testfs::TempFolder root;
  WriteAt(root.Narrow("ini\\AutoCheckQ7.ini"), "[config]\r\nCheckDatUrl=" + base + "/check\r\nCdnDownDatUrl=" + base +
                                                   "/pkg\r\nDownDatUrl=" + base + "/pkg\r\ntype=1\r\n");
  WriteAt(root.Narrow("res\\category.xml"),
          "<Root Server=\"game\" Port=\"80\"><Deque Id=\"1\" Ref=\"res\\detail.xml\"/></Root>");
  WriteAt(root.Narrow("res\\detail.xml"),
          "<Deque><Pack Alias=\"good\" URL=\"good.7z\" Event=\"1\" Msg=\"5\" Param1=\"6\" Param2=\"7\"/>"
          "<Pack Alias=\"missing\" URL=\"missing.7z\" Event=\"1\" Msg=\"8\"/></Deque>");

  HMODULE fennick = LoadLibraryA("fennick.dll");
  ASSERT_NE(fennick, nullptr);
  auto create = reinterpret_cast<CreateResNetControlFn>(
      reinterpret_cast<void*>(GetProcAddress(fennick, "CreateResNetControl")));
  ASSERT_NE(create, nullptr);
  LumiskTest_ClearLog();

  EventRecord record;
  resdown_test::RecordingCategoryListener categoryListener(record);
  resdown_test::RecordingNetListener netListener(record);
  ItemSink itemSink(record);
  IQ7NetResControl* control = create();
  ASSERT_NE(control, nullptr);
  PackageSink packageSink(control);
  ASSERT_TRUE(control->Init(root.Narrow().c_str(), "/res/category.xml", &categoryListener, &packageSink, &itemSink,
                            &netListener));
  IQ7NetResCore* core = control->GetCore();
  NetResDeque deque = control->FindDeque(1);
  ASSERT_EQ(control->GetPackageCount(deque), 2);
  // Both start at 1; each released waiter is expected to leave 2 in its slot.
  int status[2] = {1, 1};
  for (int i = 0; i < 2; ++i) {
    NetResPackage package = core->GetCategory()->GetPackage(deque, i);
    core->AppendDownloadItem(deque, package);
    core->RegisterWaitingInstance(deque, package, reinterpret_cast<IDataObj*>(&status[i]), 1, &status[i]);
  }
  // Pumps the core for up to 6000 frames of 20 ms, about two minutes, stopping once both packages
  // have reported.
  for (int frame = 0; frame < 6000 && packageSink.calls.size() < 2; ++frame) {
    core->Update();
    Sleep(20);
  }
  EXPECT_EQ(status[0], 2);
  EXPECT_EQ(status[1], 2);
  ASSERT_EQ(packageSink.calls.size(), 2u);
  // The two packages may finish in either order, hence the search. good gives result 0 with its
  // Msg, Param1 and Param2.
  EXPECT_NE(std::find(packageSink.calls.begin(), packageSink.calls.end(), "good 0 5 6 7"), packageSink.calls.end());
  // missing has result 2, and its params read 0 because its Pack sets only Msg.
  EXPECT_NE(std::find(packageSink.calls.begin(), packageSink.calls.end(), "missing 2 8 0 0"), packageSink.calls.end());
  // Files from the fixture archive must appear unpacked directly below the root.
  EXPECT_TRUE(Exists(root.Narrow("top.txt")));
  EXPECT_TRUE(Exists(root.Narrow("a\\b\\c\\three.exe")));
  EXPECT_TRUE(record.WaitFor("item-end good.7z 0"));
  EXPECT_TRUE(record.WaitFor("verify 1"));
  // The log is fetched again for the failure message, so a mismatch prints the whole engine log.
  EXPECT_NE(EngineLog().find("Error: Net error! When download missing.7z package\n"), std::string::npos)
      << EngineLog();
  // The control is released before FreeLibrary, while its code is still loaded.
  control->Release();
  FreeLibrary(fennick);
}

}  // namespace
