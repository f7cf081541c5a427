// osprel's socket start over a process's life: each row runs osprel_sockets.exe
// (a process of its own: this test main starts Winsock for the peers), which
// uses the download exports before any request-queue object, with one,
// between two and after the last Uninit, runs a slow download across the last
// Uninit and asks NN_Stop of an unknown id in every phase, with or without
// the program's own Winsock start (a game's), and checks that the process
// ends with no start left but its own. One more run frees the library while
// its slow download runs: the call must complete and the unload follow it.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/handles.h"
#include "child_exit.h"
#include "list_test_support.h"
#include "time_factor.h"

namespace {

constexpr size_t kListFileSize = 20000;
// Served in 1 KiB pieces 50 ms apart over two connections: about 5 s, so
// the download still runs when the last object has ended, even where the
// process starts and Uninit take long (an emulated machine).
constexpr size_t kSlowFileSize = 192 * 1024;
constexpr const char* kTrickle = "/trickle/50/";

// Runs osprel_sockets.exe with arguments in folder until it has ended, or
// fails once it has run for guardMs (times the suite's time factor).
::testing::AssertionResult RunLife(const std::string& arguments, const std::string& folder, DWORD* exitCode,
                                   DWORD guardMs = testsupport::kChildHangGuardMs) {
  std::string command = std::string("\"") + OSPREL_SOCKETS_EXE + "\" " + arguments;
  std::vector<char> line(command.begin(), command.end());
  line.push_back('\0');
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                      &process)) {
    return ::testing::AssertionFailure() << "program not started (error " << GetLastError() << ")";
  }
  const base::OwnedHandle thread(process.hThread);
  const base::OwnedHandle child(process.hProcess);
  return testsupport::WaitChildExit(child.get(), exitCode, guardMs);
}

TEST(OsprelLife, ExportsWorkBeforeBetweenAndAfterObjects) {
  if (!testpeers::Available()) GTEST_SKIP() << "no peers";
  const std::string listName = listtest::UniqueName("life-list") + ".bin";
  const std::string listUrl = listtest::Serve(listName, listtest::PatternBytes(kListFileSize, 1));
  const std::string slowName = listtest::UniqueName("life-slow") + ".bin";
  listtest::Serve(slowName, listtest::PatternBytes(kSlowFileSize, 2));
  const std::string slowUrl = testpeers::BaseUrl("FAULT_PORT") + kTrickle + slowName;
  const struct {
    const char* what;
    const char* start;   // "own": the program's own Winsock start around the life
    const char* ending;  // of the download running across the last Uninit
  } kRows[] = {
      {"without a start of the program's own, the download completes", "none", "complete"},
      {"without a start of the program's own, NN_Stop ends the download", "none", "stop"},
      {"beside the program's own start, the download completes", "own", "complete"},
      {"beside the program's own start, NN_Stop ends the download", "own", "stop"},
  };
  // The rows share one hang guard, so that a hung row is named before
  // ctest's limit for the whole test ends it.
  const DWORD start = GetTickCount();
  const DWORD guardMs = testtime::Scaled(testsupport::kChildHangGuardMs);
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.what);
    const DWORD spent = GetTickCount() - start;
    const DWORD left = spent < guardMs ? (guardMs - spent) / testtime::Factor() : 0;
    const std::string folder = listtest::FreshFolder("life");
    // The folder ends in a backslash: doubled before the closing quote.
    const std::string arguments = std::string(row.start) + " " + row.ending + " " + listUrl + " " + slowUrl + " \"" +
                                  folder + "\\\"";
    DWORD code = 2;
    ASSERT_TRUE(RunLife(arguments, folder, &code, left));
    EXPECT_EQ(0u, code) << listtest::ReadFileBytes(folder + "failures.txt");
  }
}

TEST(OsprelLife, LibraryFreedDuringADownloadIsUnloadedOnceTheCallReturned) {
  if (!testpeers::Available()) GTEST_SKIP() << "no peers";
  const std::string slowName = listtest::UniqueName("freed-slow") + ".bin";
  const std::string listUrl = listtest::Serve(slowName, listtest::PatternBytes(kSlowFileSize, 3));
  const std::string slowUrl = testpeers::BaseUrl("FAULT_PORT") + kTrickle + slowName;
  const std::string folder = listtest::FreshFolder("freed");
  const std::string arguments = "none freed " + listUrl + " " + slowUrl + " \"" + folder + "\\\"";
  DWORD code = 2;
  ASSERT_TRUE(RunLife(arguments, folder, &code));
  EXPECT_EQ(0u, code) << listtest::ReadFileBytes(folder + "failures.txt");
}

}  // namespace
