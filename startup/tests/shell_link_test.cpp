// The shortcut play leaves after an update: a link file is saved only when it
// holds its target, and every refused or failed step leaves a trace line.
#include <gtest/gtest.h>
#include <windows.h>
#include <objbase.h>

#include <string>

#include "host_links.h"
#include "list_test_support.h"
#include "outside_folder.h"
#include "startup/play_engine.h"
#include "test_support.h"

namespace {

using starttest::Narrow;
using starttest::ShortcutTarget;

struct LinkCase {
  const char* name;
  // The target and the link's folder, given the case's temp folder.
  std::wstring (*target)(const std::wstring& temp);
  std::wstring (*folder)(const std::wstring& temp);
  bool saved;
  const char* trace;  // in the trace when not saved; nullptr: no trace expected
  // Makes the link's name a link to temp\outside\sentinel.ini (nullptr: nothing there).
  bool (*plant)(const std::wstring& folder) = nullptr;
};

std::wstring Play(const std::wstring& temp) { return temp + L"\\install\\play.exe"; }
std::wstring Desktop(const std::wstring& temp) { return temp + L"\\desktop"; }

const LinkCase kLinks[] = {
    {"ExistingTarget", Play, Desktop, true, nullptr},
    // A shortcut may point to a program still to come.
    {"TargetNotThereYet", [](const std::wstring& t) { return t + L"\\later\\play.exe"; }, Desktop, true, nullptr},
    {"UncTarget", [](const std::wstring&) { return std::wstring(L"\\\\server\\share\\PEL\\play.exe"); }, Desktop, true,
     nullptr},
    // The shell link keeps no path for these yet answers with success.
    {"QuoteInTheTarget", [](const std::wstring& t) { return t + L"\\in\"stall\\play.exe"; }, Desktop, false,
     "shortcut target not taken"},
    {"TargetLongerThanAPath",
     [](const std::wstring& t) { return t + L"\\" + std::wstring(MAX_PATH, L'x') + L"\\play.exe"; }, Desktop, false,
     "shortcut target refused"},
    {"NoSuchFolder", Play, [](const std::wstring& t) { return t + L"\\no desktop"; }, false, "shortcut save failed"},
    // The desktop is the user's to write and play runs elevated: the link
    // is replaced, the file it leads to keeps its bytes.
    {"LinkToAnOutsideFileAtTheName", Play, Desktop, true, nullptr,
     [](const std::wstring& folder) {
       return testlinks::MakeFileLink(folder, L"quenby.lnk", L"../outside/sentinel.ini");
     }},
};

class ShellLinkTest : public ::testing::TestWithParam<LinkCase> {};

TEST_P(ShellLinkTest, SavedOnlyWithItsTarget) {
  const LinkCase& row = GetParam();
  starttest::TempFolder temp;
  starttest::WriteFileBytes(Play(temp.path()), "play");
  CreateDirectoryW(Desktop(temp.path()).c_str(), nullptr);
  const std::wstring target = row.target(temp.path());
  const std::wstring folder = row.folder(temp.path());
  const std::wstring link = folder + L"\\quenby.lnk";
  const testlinks::OutsideFolder outside(temp.path() + L"\\outside");
  ASSERT_TRUE(outside.made());
  ASSERT_TRUE(row.plant == nullptr || row.plant(folder));
  listtest::TraceCapture trace;

  CoInitialize(nullptr);
  const bool saved = CreateShellLink(target, folder, L"quenby.lnk", 0, L"quenby", SW_SHOWNORMAL);
  CoUninitialize();

  EXPECT_EQ(row.saved, saved);
  EXPECT_EQ(row.saved ? Narrow(target) : std::string("<no link file>"), ShortcutTarget(link));
  EXPECT_EQ("", outside.Changes());
  if (row.trace) {
    EXPECT_TRUE(trace.Contains(row.trace)) << trace.All();
  } else {
    EXPECT_FALSE(trace.Contains("shortcut")) << trace.All();
  }
}

INSTANTIATE_TEST_SUITE_P(Shortcut, ShellLinkTest, ::testing::ValuesIn(kLinks),
                         [](const ::testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

// No folder (the desktop was not found): nothing is made.
TEST(ShellLink, NoFolderMakesNothing) {
  EXPECT_FALSE(CreateShellLink(L"C:\\PEL\\play.exe", L"", L"quenby.lnk", 0, L"quenby", SW_SHOWNORMAL));
}

}  // namespace
