// play's process services in a process of their own (crash dump, privileges),
// and the game start under a folder with blanks.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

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

// Runs play_child with arguments in folder, collecting its standard output.
ChildResult RunChild(const std::wstring& arguments, const std::wstring& folder) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  CreatePipe(&readEnd, &writeEnd, &inherit, 0);
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  const std::wstring exe = starttest::Wide(testpeers::UnixToWinePath(PLAY_CHILD_EXE));
  std::wstring line = L"\"" + exe + L"\" " + arguments;
  PROCESS_INFORMATION info{};
  ChildResult result;
  const BOOL started = CreateProcessW(exe.c_str(), &line[0], nullptr, nullptr, TRUE, 0, nullptr, folder.c_str(),
                                      &startup, &info);
  CloseHandle(writeEnd);
  if (!started) {
    CloseHandle(readEnd);
    result.exitCode = 0xFFFFFFFF;
    return result;
  }
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) result.output.append(buffer, got);
  WaitForSingleObject(info.hProcess, INFINITE);
  GetExitCodeProcess(info.hProcess, &result.exitCode);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  CloseHandle(readEnd);
  return result;
}

TEST(PlayChild, CrashWritesPlayDmpAndEndsWithTheExceptionCode) {
  starttest::TempFolder folder;
  const ChildResult result = RunChild(L"crash E0000042", folder.path());
  EXPECT_EQ(0xE0000042u, result.exitCode);
  EXPECT_EQ("MDMP", starttest::ReadFileBytes(folder / L"play.dmp").substr(0, 4));
}

TEST(PlayChild, UnknownPrivilegeIsReported) {
  starttest::TempFolder folder;
  const ChildResult unknown = RunChild(L"privilege SeNoSuchPrivilege", folder.path());
  EXPECT_EQ(1u, unknown.exitCode);
  EXPECT_EQ("LookupPrivilege error!", unknown.output.substr(0, unknown.output.find_first_of("\r\n")));
  const ChildResult known = RunChild(L"privilege SeDebugPrivilege", folder.path());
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
