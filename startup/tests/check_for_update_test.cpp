// The whole update check against loopback servers: nginx for packed and plain
// lists, a small in-test server for failing tries.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>

#include "host_links.h"
#include "outside_folder.h"
#include "peers.h"
#include "startup/file_hash.h"
#include "startup/game_update.h"
#include "swap_seams.h"
#include "temp_folder.h"
#include "test_support.h"

namespace {

using namespace starttest;

// An HTTP server on loopback that answers the first failCount requests with
// 404 and every later one with 200 and body, one request per connection.
class FlakyServer {
 public:
  FlakyServer(int failCount, std::string body) : failCount_(failCount), body_(std::move(body)) {
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    int len = sizeof addr;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    listen(listener_, 16);
    thread_ = std::thread([this] { Serve(); });
  }
  ~FlakyServer() {
    closesocket(listener_);
    thread_.join();
    WSACleanup();
  }
  int port() const { return port_; }
  int requests() const { return requests_.load(); }

 private:
  void Serve() {
    for (;;) {
      SOCKET s = accept(listener_, nullptr, nullptr);
      if (s == INVALID_SOCKET) return;
      std::string head;
      char buf[1024];
      while (head.find("\r\n\r\n") == std::string::npos) {
        const int n = recv(s, buf, sizeof buf, 0);
        if (n <= 0) break;
        head.append(buf, static_cast<size_t>(n));
      }
      const bool fail = requests_++ < failCount_;
      const std::string answer =
          fail ? "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"
               : "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body_.size()) + "\r\n\r\n" + body_;
      send(s, answer.data(), static_cast<int>(answer.size()), 0);
      shutdown(s, SD_SEND);
      while (recv(s, buf, sizeof buf, 0) > 0) {
      }
      closesocket(s);
    }
  }

  const int failCount_;
  const std::string body_;
  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  std::atomic<int> requests_{0};
  std::thread thread_;
};

// A host program renaming parent\name aside and putting a link (to target,
// relative to parent) in its place, run once by the extraction's seam before
// the first item: wine's share checks do not bind a host program, so the
// folder's hold cannot refuse it.
struct HostSwap {
  std::wstring parent;
  std::wstring name;
  std::wstring target;
  bool swapped = false;  // the link stood before the first item was written

  static void AtFirstItem(void* context, const std::wstring&, std::u16string_view) {
    auto& swap = *static_cast<HostSwap*>(context);
    if (swap.swapped) return;
    swap.swapped = testlinks::RunHost(swap.parent, L"/bin/sh -c \"mv " + swap.name + L" " + swap.name +
                                                       L".aside && ln -s " + swap.target + L" " + swap.name + L"\"") &&
                   testlinks::WaitUntil([&] { return testlinks::LinkStands(swap.parent, swap.name); });
  }
};

class CheckForUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testpeers::Available()) GTEST_SKIP() << "no loopback peers";
    InstallFolder = install.path();
    UpdatePlan.clear();
    LanguageIndex = 0;
    LanguageCode.clear();
    LanguagePackageCodes = {L"en", L"ar"};
  }
  void TearDown() override {
    UpdatePlan.clear();
    CheckList.clear();
    InstallFolder.clear();
  }

  // Publishes bytes on nginx under a folder unique to this test; returns the folder's URL.
  std::string Publish(const std::string& bytes, const std::string& sub = "") {
    const std::string folder = std::string("check_") + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                               "_" + std::to_string(GetCurrentProcessId()) + sub;
    WriteFileBytes(Wide(testpeers::NginxRoot() + folder) + L"\\checkalllist.7z", bytes);
    return testpeers::BaseUrl("NGINX_PORT") + "/" + folder;
  }

  void WriteSettings(const std::wstring& iniName, const std::string& checkUrl) {
    WriteFileBytes(install / (L"ini\\" + iniName), "[config]\r\nCheckDatUrl=" + checkUrl + "\r\ntype=1\r\n");
  }

  std::wstring Download0() { return install / L"Download\\0"; }

  TempFolder install;
};

TEST_F(CheckForUpdateTest, PackedListIsUnpackedParsedFilteredAndRemoved) {
  WriteSettings(L"AutoCheckTest.ini", Publish(ReadFileBytes(FixturePath(L"checkalllist.7z"))));
  WriteFileBytes(install / L"data\\map.dat", "");  // listed with hash 0: current
  CGameUpdate update;
  ASSERT_EQ(1, update.CheckForUpdate(install.path().c_str()));
  const std::set<std::wstring> expected = {L"1\\core.7z", L"2\\ui_en.7z"};  // ui_ar dropped for English
  EXPECT_EQ(expected, UpdatePlan);
  EXPECT_EQ(4u, CheckList.size());
  EXPECT_EQ("\\bin\\", CheckList[0].directory);
  EXPECT_EQ(0x1234u, CheckList[0].hash);
  EXPECT_TRUE(ListFiles(Download0()).empty());  // archive and list both deleted
}

TEST_F(CheckForUpdateTest, PlainListIsParsedFromItsFirstByteAndStays) {
  WriteFileBytes(install / L"bin\\game.exe", "game");
  const uint32_t gameHash = HashFile(Narrow(install / L"bin\\game.exe").c_str());
  char hash[16];
  snprintf(hash, sizeof hash, "%08X", gameHash);
  const std::string list = std::string("\\bin\\\n  game.exe[x][1][0x") + hash + "][core.7z][1]\n  gone.exe[x][1][1][core.7z][4]\n";
  // Settings come from AutoCheck2.ini when AutoCheckTest.ini is missing.
  WriteSettings(L"AutoCheck2.ini", Publish(list));
  CGameUpdate update;
  ASSERT_EQ(1, update.CheckForUpdate(install.path().c_str()));
  EXPECT_EQ(std::set<std::wstring>{L"4\\core.7z"}, UpdatePlan);
  EXPECT_EQ(list, ReadFileBytes(Download0() + L"\\checkalllist.7z"));
}

// One entry too deep for a path must not block every update.
TEST_F(CheckForUpdateTest, EntryTooDeepForAPathIsSkippedAndTheRestChecked) {
  // Two folders of 150 bytes: each a safe name, together too long for a path.
  const std::string list = "\\" + std::string(150, 'd') + "\\" + std::string(150, 'e') +
                           "\\\n  deep.bin[x][1][1][deep.7z][1]\n" +
                           "\\bin\\\n  ok.bin[x][1][1][ok.7z][2]\n";
  WriteSettings(L"AutoCheckTest.ini", Publish(list));
  CGameUpdate update;
  ASSERT_EQ(1, update.CheckForUpdate(install.path().c_str()));
  EXPECT_EQ(std::set<std::wstring>{L"2\\ok.7z"}, UpdatePlan);
  ASSERT_EQ(1u, CheckList.size());
  EXPECT_EQ("ok.bin", CheckList[0].name);
}

TEST_F(CheckForUpdateTest, BackslashesOfTheUrlBecomeSlashes) {
  // The setting ends in "\sub": the URL becomes ".../sub/checkalllist.7z".
  WriteSettings(L"AutoCheckTest.ini", Publish("f[x][1][1][p.7z][1]\n", "\\sub"));
  CGameUpdate update;
  ASSERT_EQ(1, update.CheckForUpdate(install.path().c_str()));
  EXPECT_EQ(std::set<std::wstring>{L"1\\p.7z"}, UpdatePlan);
}

TEST_F(CheckForUpdateTest, ThreeTriesForTheCheckList) {
  struct TryCase {
    int failingTries;
    int result;
  };
  for (const TryCase& c : {TryCase{1, 1}, TryCase{2, 1}, TryCase{3, -1}}) {
    SCOPED_TRACE(c.failingTries);
    UpdatePlan.clear();  // each case starts as a fresh check would
    CheckList.clear();
    FlakyServer server(c.failingTries, "a[x][1][1][pack.7z][5]\n");
    WriteSettings(L"AutoCheckTest.ini", "http://127.0.0.1:" + std::to_string(server.port()) + "/list");
    CGameUpdate update;
    ASSERT_EQ(c.result, update.CheckForUpdate(install.path().c_str()));
    if (c.result == 1) {
      EXPECT_EQ(std::set<std::wstring>{L"5\\pack.7z"}, UpdatePlan);
    } else {
      EXPECT_EQ(3, server.requests());
      EXPECT_TRUE(UpdatePlan.empty());
      EXPECT_TRUE(CheckList.empty());
    }
  }
}

TEST_F(CheckForUpdateTest, UnsafeNamesInThePackedListFailAndWriteNothing) {
  WriteSettings(L"AutoCheckTest.ini", Publish(ReadFileBytes(FixturePath(L"checkalllist_evil.7z"))));
  CGameUpdate update;
  EXPECT_EQ(-1, update.CheckForUpdate(install.path().c_str()));
  EXPECT_FALSE(PathExists(install / L"Download\\evil.dat"));
  EXPECT_FALSE(PathExists(Download0() + L"\\checkalllist.dat"));
  EXPECT_TRUE(UpdatePlan.empty());
}

TEST_F(CheckForUpdateTest, EmptyAnswerOverlongLineAndOverlongSettingFail) {
  struct Case {
    const char* what;
    std::string published;
    std::string settingTail;
  };
  const Case cases[] = {
      {"empty answer", "", ""},
      {"line over 10239 bytes", "a[x][1][1][p.7z][1]\n" + std::string(10240, 'n') + "\n", ""},
      {"setting too long for the URL", "a[x][1][1][p.7z][1]\n", "?" + std::string(1100, 'q')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteSettings(L"AutoCheckTest.ini", Publish(c.published) + c.settingTail);
    CGameUpdate update;
    EXPECT_EQ(-1, update.CheckForUpdate(install.path().c_str()));
    EXPECT_TRUE(UpdatePlan.empty());
  }
}

TEST(ReadAutoCheckIni, DefaultsAndFirstCharacterOfType) {
  TempFolder install;
  InstallFolder = install.path();
  ReadAutoCheckIni();
  EXPECT_EQ(kDefaultCheckDatUrl, CheckServerSettings.checkDatUrl);
  EXPECT_EQ(kDefaultDownDatUrl, CheckServerSettings.cdnDownDatUrl);
  EXPECT_EQ(kDefaultDownDatUrl, CheckServerSettings.downDatUrl);
  EXPECT_EQ(L"1", CheckServerSettings.type);
  EXPECT_NE(std::wstring(kDefaultCheckDatUrl).find(L"/dds/check/firstcheck"), std::wstring::npos);
  EXPECT_NE(std::wstring(kDefaultDownDatUrl).find(L"/dds/data/firstdata"), std::wstring::npos);

  WriteFileBytes(install / L"ini\\AutoCheck2.ini",
                 "[config]\r\nCheckDatUrl=http://a/c\r\nCdnDownDatUrl=\r\nDownDatUrl=http://b/d\r\ntype=27\r\n");
  ReadAutoCheckIni();
  EXPECT_EQ(L"http://a/c", CheckServerSettings.checkDatUrl);
  EXPECT_EQ(kDefaultDownDatUrl, CheckServerSettings.cdnDownDatUrl);
  EXPECT_EQ(L"http://b/d", CheckServerSettings.downDatUrl);
  EXPECT_EQ(L"2", CheckServerSettings.type);

  // A value longer than the buffers is kept whole, so the check can refuse it.
  WriteFileBytes(install / L"ini\\AutoCheckTest.ini", "[config]\r\nCheckDatUrl=http://x/" + std::string(3000, 'p') + "\r\n");
  ReadAutoCheckIni();
  EXPECT_EQ(3009u, CheckServerSettings.checkDatUrl.size());
  EXPECT_EQ(kDefaultDownDatUrl, CheckServerSettings.downDatUrl);
  InstallFolder.clear();
}

// Download\0 or Download made a link to a folder outside the install that
// holds files of the check's names (play runs elevated, a link needs no
// privilege): the check fails, and nothing there is written, unpacked into
// or deleted.
TEST_F(CheckForUpdateTest, FolderLinksOnTheWayLeadNothingOutside) {
  const struct {
    const char* what;
    const wchar_t* linkFolder;  // under the install folder
    const wchar_t* linkName;
    const wchar_t* up;        // from the link's folder to the temp folder
    const wchar_t* victims;   // where Download\0's files would land, under the outside folder
  } rows[] = {
      {"Download\\0 a link", L"Download", L"0", L"../../", L""},
      {"Download a link", L"", L"Download", L"../", L"0\\"},
  };
  const std::string url = Publish(ReadFileBytes(FixturePath(L"checkalllist.7z")));
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    TempFolder outside;
    const std::wstring outsideName = outside.path().substr(outside.path().rfind(L'\\') + 1);
    for (const wchar_t* name : {L"checkalllist.7z", L"checkalllist.dat"}) {
      WriteFileBytes(outside / (std::wstring(row.victims) + name), "VICTIM DATA");
    }
    WriteSettings(L"AutoCheckTest.ini", url);
    testfs::RemoveTree(install / L"Download");
    const std::wstring linkFolder = *row.linkFolder ? install / row.linkFolder : install.path();
    CreateDirectoryW(linkFolder.c_str(), nullptr);
    ASSERT_TRUE(testlinks::MakeFolderLink(linkFolder, row.linkName, row.up + outsideName));

    CGameUpdate update;
    EXPECT_EQ(-1, update.CheckForUpdate(install.path().c_str()));

    testlinks::RemoveLink(linkFolder, row.linkName);
    const std::wstring victims = outside / row.victims;
    EXPECT_EQ(std::vector<std::wstring>({L"checkalllist.7z", L"checkalllist.dat"}), ListFiles(victims));
    EXPECT_EQ("VICTIM DATA", ReadFileBytes(victims + L"checkalllist.7z"));
    EXPECT_EQ("VICTIM DATA", ReadFileBytes(victims + L"checkalllist.dat"));
  }
}

// A folder on the way to Download\0 renamed just before the check list's
// first item is unpacked and a link to an outside folder put in its place.
// By a program of this machine: the rename is refused (both are held while
// the list is fetched, unpacked and read), the list is read, and the outside
// folder keeps its entries, bytes and attributes. By a host program, which
// wine's holds do not bind (as a hold cannot bind a program of another
// system sharing the volume): the swap goes through at that very moment, the
// unpack writes nothing through the link and the check does not complete;
// the outside folder is kept as it was.
TEST_F(CheckForUpdateTest, TheListFoldersAreNeverSwappedWhileTheListUnpacks) {
  using testlinks::SwapMoment;
  const struct {
    const char* what;
    const wchar_t* parent;  // under the install folder
    const wchar_t* name;
    bool byHost;
  } rows[] = {
      {"Download\\0", L"Download", L"0", false},
      {"Download", L"", L"Download", false},
      {"Download\\0 by a host program", L"Download", L"0", true},
  };
  const std::string url = Publish(ReadFileBytes(FixturePath(L"checkalllist.7z")));
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    testfs::RemoveTree(install / L"Download");
    WriteSettings(L"AutoCheckTest.ini", url);
    TempFolder scratch;
    const testlinks::OutsideFolder outside(scratch / (L"outside" + std::to_wstring(++n)));
    ASSERT_TRUE(outside.made());
    const std::wstring parent = *row.parent ? install / row.parent : install.path();
    testlinks::SwapAt swapAt{SwapMoment::kBeforeFirstItem, {parent, row.name, outside.path()}};
    HostSwap hostSwap{parent, row.name, testlinks::RelativeTarget(parent, outside.path())};
    int result = 0;
    if (row.byHost) {
      SetExtractSeamForTest(&HostSwap::AtFirstItem, &hostSwap);
      CGameUpdate update;
      result = update.CheckForUpdate(install.path().c_str());
      SetExtractSeamForTest(nullptr, nullptr);
    } else {
      const testlinks::ExtractSwapSeam seam(swapAt);
      CGameUpdate update;
      result = update.CheckForUpdate(install.path().c_str());
    }

    if (row.byHost) {
      ASSERT_TRUE(hostSwap.swapped) << "the host program did not swap the folder at the first item";
      EXPECT_EQ("", outside.Changes()) << "the unpack wrote through the swapped-in link";
      EXPECT_NE(1, result) << "the check went on through the swapped-in link";
    } else if (testlinks::ExpectSwapRefused(swapAt, result == 1, outside)) {
      EXPECT_EQ(4u, CheckList.size());
      EXPECT_TRUE(ListFiles(Download0()).empty());
    }
    testlinks::RemoveLinksUnder(install.path());
    CheckList.clear();
    UpdatePlan.clear();
  }
}

TEST(CheckForUpdate, NoInstallFolderFailsAtOnce) {
  CGameUpdate update;
  EXPECT_EQ(-1, update.CheckForUpdate(nullptr));
}

}  // namespace
