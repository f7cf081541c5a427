// The debug log and the crash dump. What is decided once per process runs in
// a child process (a fake game client copied into a fresh folder).
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>

#include "base/handles.h"
#include "child_exit.h"
#include "debug_log.h"
#include "resdown_host.h"
#include "win_host.h"
#include "temp_folder.h"

namespace {

using testfs::TempFolder;

SYSTEMTIME March3() {
  SYSTEMTIME at = {};
  at.wYear = 2026;
  at.wMonth = 3;
  at.wDay = 3;
  at.wHour = 14;
  at.wMinute = 5;
  at.wSecond = 9;
  return at;
}

// Without a __debug__ folder beside the program the log stays disabled, so Append writes nothing
// and the folder stays empty.
TEST(DebugLog, WithoutTheFolderNothingIsWritten) {
  TempFolder folder;
  resdown::DebugLog log;
  log.Open(folder.Narrow("game.exe"), March3());
  log.Append("LockPushBuffer");
  EXPECT_FALSE(log.enabled());
  EXPECT_TRUE(testfs::Entries(folder.Wide()).empty());
}

TEST(DebugLog, NamedByTheOpeningTimeAndAppended) {
  TempFolder folder;
  CreateDirectoryW(folder.Wide(L"__debug__").c_str(), nullptr);
  resdown::DebugLog log;
  log.Open(folder.Narrow("game.exe"), March3());
  SYSTEMTIME later = March3();
  later.wMinute = 59;
  // The second Open with a later time is ignored: the path keeps the first opening's stamp
  // 14-05-09, not 14-59-09.
  log.Open(folder.Narrow("game.exe"), later);  // decided once
  EXPECT_EQ(log.path(), folder.Narrow("__debug__\\osprel_03-03_14-05-09.log"));
  log.Append("first");
  log.Append("second");
  // Each appended text becomes one line ending in CR LF.
  EXPECT_EQ(testfs::ReadWholeFile(folder.Wide(L"__debug__\\osprel_03-03_14-05-09.log")), "first\r\nsecond\r\n");
  // Removed meanwhile: created again.
  DeleteFileW(folder.Wide(L"__debug__\\osprel_03-03_14-05-09.log").c_str());
  // Append finds the file gone and creates it again, so only the newest line is in it.
  log.Append("third");
  EXPECT_EQ(testfs::ReadWholeFile(folder.Wide(L"__debug__\\osprel_03-03_14-05-09.log")), "third\r\n");
}

TEST(DebugLog, LongestTextFitsLongerIsCut) {
  TempFolder folder;
  CreateDirectoryW(folder.Wide(L"__debug__").c_str(), nullptr);
  resdown::DebugLog log;
  log.Open(folder.Narrow("game.exe"), March3());
  // A text of exactly kLogTextMax characters is kept whole; one 100 characters longer is cut to
  // its first kLogTextMax.
  const std::string fits(resdown::kLogTextMax, 'f');
  const std::string longer(resdown::kLogTextMax + 100, 'l');
  log.Append(fits.c_str());
  log.Append(longer.c_str());
  EXPECT_EQ(testfs::ReadWholeFile(folder.Wide(L"__debug__\\osprel_03-03_14-05-09.log")),
            fits + "\r\n" + longer.substr(0, resdown::kLogTextMax) + "\r\n");
}

// The sink's record is global, so each test that uses it clears it first.
std::vector<std::string> g_debugTexts;
void KeepDebugText(const char* text) { g_debugTexts.push_back(text); }

TEST(DebugOutput, ReachesTheSinkAlsoWithoutALog) {
  g_debugTexts.clear();
  resdown::SetDebugOutputSink(KeepDebugText);
  resdown::WinHost host;
  host.DebugOutput("LockPopBuffer\n");
  // With the sink reset to null, later output reaches nothing here, so "unseen" never shows in the
  // record.
  resdown::SetDebugOutputSink(nullptr);
  host.DebugOutput("unseen");
  EXPECT_EQ(g_debugTexts, std::vector<std::string>{"LockPopBuffer\n"});
}

// Runs the fake game client copied into folder, there as current folder,
// until it has ended; its exit code in *exitCode.
::testing::AssertionResult RunChild(const TempFolder& folder, const std::string& extra, DWORD* exitCode) {
  // The child runs as game.exe copied into the folder, so the log's __debug__ folder and the dump
  // are looked for beside that program file.
  const std::wstring exe = folder.Wide(L"game.exe");
  if (!CopyFileW(base::NarrowToWide(OSPREL_CHILD_EXE, CP_ACP).c_str(), exe.c_str(), FALSE)) {
    return ::testing::AssertionFailure() << "child not copied (error " << GetLastError() << ")";
  }
  // The program, the library and the folder are each quoted so paths with spaces stay one
  // argument; extra (such as "crash") goes unquoted at the end.
  std::string command = "\"" + base::WideToNarrow(exe, CP_ACP) + "\" \"" + OSPREL_DLL + "\" \"" + folder.Narrow() + "\"";
  if (!extra.empty()) command += " " + extra;
  // CreateProcessA may write into its command line, so it gets a writable, NUL-terminated copy.
  std::vector<char> line(command.begin(), command.end());
  line.push_back('\0');
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.Narrow().c_str(), &startup,
                      &process)) {
    return ::testing::AssertionFailure() << "child not started (error " << GetLastError() << ")";
  }
  // Both handles are owned here and closed on every return path, also after a failed wait.
  const base::OwnedHandle thread(process.hThread);
  const base::OwnedHandle child(process.hProcess);
  return testsupport::WaitChildExit(child.get(), exitCode);
}

std::string Stamp(const SYSTEMTIME& t) {
  char text[32];
  // Fixed-width, zero-padded fields make string order follow time order within a year, e.g.
  // "03-03_14-05-09" < "03-03_14-59-09".
  std::snprintf(text, sizeof text, "%02d-%02d_%02d-%02d-%02d", t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
  return text;
}

TEST(OsprelProcess, NoDebugFolderNoLogAnywhere) {
  TempFolder folder;
  DWORD code = 1;
  ASSERT_TRUE(RunChild(folder, "", &code));
  ASSERT_EQ(code, 0u);
  // The pass that may follow the failed check-list step creates the local list.
  auto entries = testfs::Entries(folder.Wide());
  // The local list file may or may not appear, so it is dropped before the folder is compared.
  entries.erase(std::remove(entries.begin(), entries.end(), L"checklocallist.dat"), entries.end());
  EXPECT_EQ(entries, std::vector<std::wstring>{L"game.exe"});
}

TEST(OsprelProcess, LogBesideTheProgramFile) {
  TempFolder folder;
  CreateDirectoryW(folder.Wide(L"__debug__").c_str(), nullptr);
  SYSTEMTIME before, after;
  GetLocalTime(&before);
  DWORD code = 1;
  ASSERT_TRUE(RunChild(folder, "", &code));
  ASSERT_EQ(code, 0u);
  GetLocalTime(&after);
  const auto files = testfs::Entries(folder.Wide(L"__debug__"));
  ASSERT_EQ(files.size(), 1u);
  const std::string name = base::WideToNarrow(files[0], CP_ACP);
  ASSERT_TRUE(std::regex_match(name, std::regex("osprel_\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d\\.log"))) << name;
  // "osprel_" is 7 characters and the stamp 14, so this cuts out the stamp alone.
  const std::string stamp = name.substr(7, 14);
  EXPECT_LE(Stamp(before), stamp);
  EXPECT_GE(Stamp(after), stamp);
  // The check-list thread's lines may come before or after "UnLockPushBuffer".
  std::istringstream content(testfs::ReadWholeFile(folder.Wide(L"__debug__\\" + files[0])));
  std::vector<std::string> lines;
  // std::getline splits at LF only, so each line keeps its CR.
  for (std::string line; std::getline(content, line);) lines.push_back(line);
  // Sorting makes the comparison independent of the threads' order.
  std::sort(lines.begin(), lines.end());
  // The check-list step fails for want of a configuration.
  EXPECT_EQ(lines, (std::vector<std::string>{"LockPushBuffer\r", "OnVerifyFilePrepared fail\r", "UnLockPushBuffer\r",
                                             "checklist opt fail\r", "download hash file fail\r"}));
}

TEST(OsprelProcess, CrashAfterInitLeavesAMinidump) {
  TempFolder folder;
  DWORD code = 0;
  ASSERT_TRUE(RunChild(folder, "crash", &code));  // the dump is whole once the child has ended
  // A crashing child ends with a nonzero exit code; the 0 set before makes an unset code fail.
  EXPECT_NE(code, 0u);
  const std::string dump = testfs::ReadWholeFile(folder.Wide(L"osprel.dmp"));
  // A minidump file begins with the four signature bytes "MDMP".
  EXPECT_EQ(dump.substr(0, 4), "MDMP");
}

}  // namespace
