// Links planted in the install folder where play writes, renames or deletes
// outside the unpack and the tree move: its ini files, the old copy of
// itself, and the emptying of Download\tmp. Each row plants one link to a
// small outside folder, runs play's step, and checks that the outside folder
// keeps its entries, bytes and attributes, and that play either wrote into a
// real file of the install folder or left the write out.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/folders.h"
#include "host_links.h"
#include "outside_folder.h"
#include "peers.h"
#include "play_test_support.h"
#include "startup/play_engine.h"
#include "startup/play_flow.h"
#include "startup/play_reports.h"
#include "startup/play_state.h"

namespace {

using namespace playtest;

// A plain file of its own (not a link: its bytes are not the sentinel's).
bool RealFileHolds(const std::wstring& path, const std::string& text) {
  return starttest::ReadFileBytes(path).find(text) != std::string::npos &&
         starttest::ReadFileBytes(path).find("owner=outside") == std::string::npos;
}

void RunWholeRoad(PlayCase&) {
  TestUi ui;
  ASSERT_TRUE(StartCheckThread(ui));
  JoinPlayWorkers();
  EXPECT_EQ(std::vector<UINT>{0}, ui.ExitCodes());
}

struct SiteRow {
  const char* name;
  bool readOnlySentinel;
  // Plants the link in the install folder (outside: the outside folder's name
  // as a sibling of install); false when it could not be planted.
  std::function<bool(const std::wstring& install)> plant;
  std::function<void(PlayCase&)> run;
  // What play leaves in the install folder.
  std::function<void(const std::wstring& install)> check;
  const wchar_t* linkLeft;  // a folder link that may still stand (removed after the row), relative to install
};

TEST(PlayPlantedSites, NothingOutsideTheInstallFolderChanges) {
  if (!testpeers::Available()) GTEST_SKIP() << "no loopback peers";
  const SiteRow rows[] = {
      {"ini is a folder link", false,
       [](const std::wstring& install) {
         base::WriteFolder held;
         if (!held.PrepareGiven(install) || !base::RemoveFolderTree(held, L"ini")) return false;
         return testlinks::MakeFolderLink(install, L"ini", L"../outside");
       },
       [](PlayCase&) {
         WritePelInfo(L"2026-01-02 03:04:05", L"", L"1", L"");
         SaveLanguageChoice(1);
       },
       [](const std::wstring& install) { EXPECT_TRUE(testlinks::LinkStands(install, L"ini")); }, L"ini"},
      {"ini\\GetPelInfo.dat links to an outside file", false,
       [](const std::wstring& install) {
         return testlinks::MakeFileLink(install + L"\\ini", L"GetPelInfo.dat", L"../../outside/sentinel.ini");
       },
       [](PlayCase&) { WritePelInfo(L"2026-01-02 03:04:05", L"", L"1", L""); },
       [](const std::wstring& install) {
         EXPECT_TRUE(RealFileHolds(install + L"\\ini\\GetPelInfo.dat", "StartTime=2026-01-02 03:04:05"));
       },
       nullptr},
      {"ini\\LanguageSetup.ini links to an outside file", false,
       [](const std::wstring& install) {
         DeleteFileW((install + L"\\ini\\LanguageSetup.ini").c_str());
         return testlinks::MakeFileLink(install + L"\\ini", L"LanguageSetup.ini", L"../../outside/sentinel.ini");
       },
       [](PlayCase&) { SaveLanguageChoice(1); },
       [](const std::wstring& install) {
         EXPECT_TRUE(RealFileHolds(install + L"\\ini\\LanguageSetup.ini", "language=ar"));
       },
       nullptr},
      {"play_tmp.exe links to an outside file", false,
       [](const std::wstring& install) {
         DeleteFileW((install + L"\\play_tmp.exe").c_str());
         return testlinks::MakeFileLink(install, L"play_tmp.exe", L"../outside/sentinel.ini");
       },
       RunWholeRoad,
       [](const std::wstring& install) { EXPECT_FALSE(starttest::PathExists(install + L"\\play_tmp.exe")); },
       nullptr},
      {"Download\\tmp holds a hard link to a read-only outside file", true,
       [](const std::wstring& install) {
         const std::wstring tmp = install + L"\\Download\\tmp";
         CreateDirectoryW((install + L"\\Download").c_str(), nullptr);
         CreateDirectoryW(tmp.c_str(), nullptr);
         return CreateHardLinkW((tmp + L"\\left.dat").c_str(), (install + L"\\..\\outside\\sentinel.ini").c_str(),
                                nullptr) != 0;
       },
       RunWholeRoad, nullptr, nullptr},
  };
  for (const SiteRow& row : rows) {
    SCOPED_TRACE(row.name);
    PlayCase c;
    c.PrepareInstall("three");
    InstallFolder = c.install();
    testlinks::OutsideFolder outside(c.temp(L"outside"), row.readOnlySentinel);
    ASSERT_TRUE(row.plant(c.install()));
    row.run(c);
    EXPECT_EQ("", outside.Changes());
    if (row.check) row.check(c.install());
    if (row.linkLeft && testlinks::LinkStands(c.install(), row.linkLeft)) {
      testlinks::RemoveLink(c.install(), row.linkLeft);
    }
  }
}

}  // namespace
