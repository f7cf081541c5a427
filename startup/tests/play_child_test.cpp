// play's process services in a process of their own (crash dump, privileges),
// and the game start under a folder with blanks.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "base/handles.h"
#include "child_exit.h"
#include "host_links.h"
#include "outside_folder.h"
#include "peers.h"
#include "play_test_support.h"
#include "startup/play_engine.h"
#include "startup/play_state.h"

namespace {

using namespace playtest;

struct ChildResult {
  DWORD exitCode = 0;
  std::string output;
};

// Runs play_child with arguments in folder until it has ended, collecting its
// standard output.
::testing::AssertionResult RunChild(const std::wstring& arguments, const std::wstring& folder, ChildResult* result) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  if (!CreatePipe(&read, &write, &inherit, 0)) return ::testing::AssertionFailure() << "no pipe";
  const base::OwnedHandle readEnd(read);
  base::OwnedHandle writeEnd(write);
  SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = writeEnd.get();
  startup.hStdError = writeEnd.get();
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  const std::wstring exe = starttest::Wide(testpeers::UnixToWinePath(PLAY_CHILD_EXE));
  std::wstring line = L"\"" + exe + L"\" " + arguments;
  PROCESS_INFORMATION info{};
  const BOOL started = CreateProcessW(exe.c_str(), &line[0], nullptr, nullptr, TRUE, 0, nullptr, folder.c_str(),
                                      &startup, &info);
  writeEnd.Reset();  // the child's copy is then the pipe's last write end
  if (!started) return ::testing::AssertionFailure() << "child not started (error " << GetLastError() << ")";
  const base::OwnedHandle thread(info.hThread);
  const base::OwnedHandle process(info.hProcess);
  // Read on a thread of its own, so that the wait below still ends a hung child.
  std::thread reader([&] {
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(readEnd.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) result->output.append(buffer, got);
  });
  const ::testing::AssertionResult exited = testsupport::WaitChildExit(process.get(), &result->exitCode);
  reader.join();  // the child's end closed the write end
  return exited;
}

// The dump lands at its name in the current folder as a file of its own: a
// link standing there is replaced, never written through, so a small
// outside folder keeps its entries, bytes and attributes.
TEST(PlayChild, CrashWritesPlayDmpAndEndsWithTheExceptionCode) {
  const struct {
    const char* what;
    const wchar_t* linkTarget;  // play.dmp a link to this file (relative to the run folder); null: nothing there
  } rows[] = {
      {"nothing at the name", nullptr},
      {"play.dmp links to an outside file", L"../outside/sentinel.ini"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    starttest::TempFolder box;
    const std::wstring folder = box / L"run";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    {
      testlinks::OutsideFolder outside(box / L"outside");
      ASSERT_TRUE(outside.made());
      if (row.linkTarget != nullptr) {
        ASSERT_TRUE(testlinks::MakeFileLink(folder, L"play.dmp", row.linkTarget));
      }
      ChildResult result;
      ASSERT_TRUE(RunChild(L"crash E0000042", folder, &result));  // the dump is whole once the child has ended
      EXPECT_EQ(0xE0000042u, result.exitCode);
      EXPECT_EQ("MDMP", starttest::ReadFileBytes(folder + L"\\play.dmp").substr(0, 4));
      EXPECT_EQ("", outside.Changes());
    }
    testlinks::RemoveLinksUnder(box.path());
  }
}

TEST(PlayChild, UnknownPrivilegeIsReported) {
  starttest::TempFolder folder;
  ChildResult unknown;
  ASSERT_TRUE(RunChild(L"privilege SeNoSuchPrivilege", folder.path(), &unknown));
  EXPECT_EQ(1u, unknown.exitCode);
  EXPECT_EQ("LookupPrivilege error!", unknown.output.substr(0, unknown.output.find_first_of("\r\n")));
  ChildResult known;
  ASSERT_TRUE(RunChild(L"privilege SeDebugPrivilege", folder.path(), &known));
  EXPECT_EQ(0u, known.exitCode);
  EXPECT_EQ("", known.output);
}

// Under "<tmp>\my games\PEL" a program "<tmp>\my.exe" must never be started
// in the patcher's place.
TEST(PlayGameStart, FolderWithBlanksStartsOnlyThePatcher) {
  PlayCase c;
  const std::wstring install = c.temp(L"my games\\PEL");
  PlaceDouble(install + L"\\Morrow.exe");
  PlaceDouble(c.temp(L"my.exe"));
  starttest::WriteFileBytes(install + L"\\ini\\GetPelInfo.dat", "");
  InstallFolder = install;
  CheckServerSettings.statUrl = starttest::Wide(testpeers::BaseUrl("CLOSED_PORT"));
  ASSERT_TRUE(StartGameClient());
  // The patcher's record is there once it ran; the double records before anything else.
  const std::vector<std::string> morrow = WaitRecordLines(install + L"\\Morrow", 1);
  EXPECT_EQ(std::vector<std::string>{"\"" + starttest::Narrow(install) + "\\Morrow.exe\" Brannock.exe quietmoss|" +
                                     starttest::Narrow(install)},
            morrow);
  EXPECT_TRUE(RecordLines(c.temp(L"my")).empty());
}

// The application and the command line of the game start: doubled
// backslashes collapsed, a UNC install folder's leading two kept. (wine
// starts no program from a UNC folder, so this row is checked here.)
TEST(PlayGameStart, CommandTable) {
  const struct {
    const wchar_t* folder;
    const wchar_t* application;
  } kRows[] = {
      {L"C:\\PEL", L"C:\\PEL\\Morrow.exe"},
      {L"C:\\PEL\\", L"C:\\PEL\\Morrow.exe"},
      {L"C:\\my games\\PEL", L"C:\\my games\\PEL\\Morrow.exe"},
      {L"\\\\server\\share\\PEL", L"\\\\server\\share\\PEL\\Morrow.exe"},
      {L"\\\\server\\share\\PEL\\", L"\\\\server\\share\\PEL\\Morrow.exe"},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(starttest::Narrow(row.folder));
    const GameStartCommand command = MakeGameStartCommand(row.folder);
    EXPECT_EQ(starttest::Narrow(row.application), starttest::Narrow(command.application));
    EXPECT_EQ("\"" + starttest::Narrow(row.application) + "\" Brannock.exe quietmoss",
              starttest::Narrow(command.commandLine));
  }
}

}  // namespace
