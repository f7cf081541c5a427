// The shortcut play leaves after an update: a link file is saved only when it
// holds its target, and every refused or failed step leaves a trace line.
#include <gtest/gtest.h>
#include <windows.h>
#include <objbase.h>

#include <string>

#include "list_test_support.h"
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
  listtest::TraceCapture trace;

  CoInitialize(nullptr);
  const bool saved = CreateShellLink(target, folder, L"quenby.lnk", 0, L"quenby", SW_SHOWNORMAL);
  CoUninitialize();

  EXPECT_EQ(row.saved, saved);
  EXPECT_EQ(row.saved ? Narrow(target) : std::string("<no link file>"), ShortcutTarget(link));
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
