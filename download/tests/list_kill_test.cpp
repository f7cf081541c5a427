// A list or mirror download whose process is killed at random points
// resumes, on the next run, to byte-identical files.
#include <windows.h>

#include <algorithm>
#include <random>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "list_test_support.h"
#include "resume_log.h"
#include "resume_log_bytes.h"

namespace {

// Starts the child program on a list ("|" for each "\r\n") and a folder
// (mirror: a mirror download of the list; killText: it kills itself at the
// first trace line holding the text).
HANDLE StartChild(const std::string& urls, std::string folder, bool mirror = false, const std::string& killText = "") {
  if (!folder.empty() && folder.back() == '\\') folder.pop_back();  // a \" would escape the quote
  std::string command = "\"" + testpeers::UnixToWinePath(LIST_CHILD_EXE) + "\" \"" + urls + "\" \"" + folder + "\"";
  if (mirror) command += " mirror";
  if (mirror && !killText.empty()) command += " \"" + killText + "\"";
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return nullptr;
  CloseHandle(pi.hThread);
  return pi.hProcess;
}

// Runs the child on urls five times, each killed after a random time.
void RunAndKillFiveTimes(const std::string& urls, const std::string& folder, bool mirror, std::mt19937* random) {
  for (int round = 0; round < 5; ++round) {
    HANDLE child = StartChild(urls, folder, mirror);
    ASSERT_NE(nullptr, child);
    const DWORD killAfter = std::uniform_int_distribution<DWORD>(20, mirror ? 1500 : 1000)(*random);
    if (WaitForSingleObject(child, killAfter) == WAIT_TIMEOUT) TerminateProcess(child, 9);
    WaitForSingleObject(child, INFINITE);
    CloseHandle(child);
  }
}

// Runs the child on urls to its end; its exit code (or ~0 when it did not end in
// 20 s times the suite's time factor).
DWORD RunToTheEnd(const std::string& urls, const std::string& folder, bool mirror, const std::string& killText = "") {
  HANDLE child = StartChild(urls, folder, mirror, killText);
  if (!child) return ~0u;
  DWORD exitCode = ~0u;
  if (WaitForSingleObject(child, testtime::Scaled(20000)) == WAIT_OBJECT_0) GetExitCodeProcess(child, &exitCode);
  CloseHandle(child);
  return exitCode;
}

// The Range a resumed part must ask for: from its start plus the bytes on disk.
std::string ResumeRange(int64_t start, int64_t done, int64_t end) {
  return std::to_string(start + done) + "-" + std::to_string(end - 1);
}

TEST(ListKill, KilledAtRandomPointsThenRerunResumesToByteIdenticalFiles) {
  ASSERT_TRUE(testpeers::Available());
  const unsigned seed = GetTickCount();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);

  const std::string folder = listtest::FreshFolder("kill");
  const std::string names[] = {listtest::UniqueName("killsmall") + ".bin", listtest::UniqueName("killlarge") + ".bin"};
  // The large file's parts are several receive blocks long: a part's slot
  // records its bytes block by block.
  const int64_t largeSize = 2000001, half = largeSize / 2;
  const std::string bytes[] = {listtest::PatternBytes(30000, 12),
                               listtest::PatternBytes(static_cast<size_t>(largeSize), 13)};
  std::string slowList, fastList;
  for (int i = 0; i < 2; ++i) {
    fastList += listtest::Serve(names[i], bytes[i]) + "|";
    // 1 KiB every 2 ms: the list takes longer than the latest kill.
    slowList += testpeers::BaseUrl("FAULT_PORT") + "/trickle/2/" + names[i] + "|";
  }

  RunAndKillFiveTimes(slowList, folder, false, &random);
  // A last kill once both parts of the large file have bytes on disk.
  const std::string largeProgress = folder + names[1] + ".hv$";
  HANDLE child = StartChild(slowList, folder);
  ASSERT_NE(nullptr, child);
  const bool partsStarted = listtest::WaitUntil([&] {
    const std::vector<int64_t> slots = listtest::ProgressSlots(largeProgress);
    return slots[1] > 0 && slots[2] > 0;
  });
  TerminateProcess(child, 9);
  WaitForSingleObject(child, INFINITE);
  CloseHandle(child);
  ASSERT_TRUE(partsStarted) << "the large file's parts never recorded bytes";

  // What the rerun must ask for: the large file's parts from their slots, the
  // small file from its data file's length (when it has bytes but is not whole).
  const std::vector<int64_t> slots = listtest::ProgressSlots(largeProgress);
  std::vector<std::string> resumes[2];
  if (slots[1] < half) resumes[1].push_back(ResumeRange(0, slots[1], half));
  if (slots[2] < largeSize - half) resumes[1].push_back(ResumeRange(half, slots[2], largeSize));
  const int64_t smallOnDisk = static_cast<int64_t>(listtest::ReadFileBytes(folder + names[0] + ".hv!").size());
  const bool smallRecorded = listtest::ProgressSlots(folder + names[0] + ".hv$")[0] == 30000;
  if (smallRecorded && smallOnDisk > 0 && smallOnDisk < 30000) {
    resumes[0].push_back(ResumeRange(0, smallOnDisk, 30000));
  }
  ASSERT_FALSE(resumes[1].empty());

  EXPECT_EQ(1u, RunToTheEnd(fastList, folder, false));
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(listtest::ReadFileBytes(folder + names[i]) == bytes[i]) << names[i];
    EXPECT_FALSE(listtest::FileExists(folder + names[i] + ".hv!"));
    EXPECT_FALSE(listtest::FileExists(folder + names[i] + ".hv$"));
    // The rerun resumed: nginx saw a Range starting past 0 for every part
    // that had bytes on disk.
    const std::vector<std::string> logged = listtest::NginxLogLines(names[i]);
    for (const std::string& range : resumes[i]) {
      const std::string tail = " bytes=" + range;
      const bool seen = std::any_of(logged.begin(), logged.end(), [&](const std::string& line) {
        return line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
      });
      EXPECT_TRUE(seen) << names[i] << " was not resumed with " << range;
    }
  }
}

// The length of a file another process may hold without sharing; -1 when absent.
int64_t FileSizeOf(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return -1;
  return (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Killed while an answer that shows only at its end whether it is the file's
// (a 200 without length, here another version, slowly) has written bytes:
// the rerun against the right server never trusts them.
TEST(ListKill, KilledDuringAnAnswerWithoutLengthThenRerunNeverKeepsItsBytes) {
  ASSERT_TRUE(testpeers::Available());
  struct Case {
    const char* what;
    size_t size;
  } cases[] = {
      {"one part", 40000},
      {"two parts", 300000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = listtest::FreshFolder("provkill");
    const std::string name = listtest::UniqueName("provkill") + ".bin";
    const std::string bytes = listtest::PatternBytes(c.size, 17);
    const std::string rightList = listtest::Serve(name, bytes) + "|";
    const std::string otherList = testpeers::BaseUrl("FAULT_PORT") + "/paced/1024/100/other200/0/" + name + "|";

    HANDLE child = StartChild(otherList, folder);
    ASSERT_NE(nullptr, child);
    const bool written = listtest::WaitUntil([&] { return FileSizeOf(folder + name + ".hv!") > 0; });
    TerminateProcess(child, 9);
    WaitForSingleObject(child, INFINITE);
    CloseHandle(child);
    ASSERT_TRUE(written) << "the other version's bytes never reached the data file";

    EXPECT_EQ(1u, RunToTheEnd(rightList, folder, false));
    EXPECT_TRUE(listtest::ReadFileBytes(folder + name) == bytes) << "a wrong file completed";
  }
}

// Two slow mirrors, killed five times, then two fast mirrors this log does
// not name: the parts resume on them (mirror i mod n) from their logged done.
TEST(MirrorKill, KilledAtRandomPointsThenRerunEndsByteIdentical) {
  ASSERT_TRUE(testpeers::Available());
  const unsigned seed = GetTickCount();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);

  const std::string folder = listtest::FreshFolder("mkill");
  const std::string name = listtest::UniqueName("mkill") + ".bin";
  const std::string bytes = listtest::PatternBytes(400009, 14);
  listtest::Serve(name, bytes);
  const std::string fault = testpeers::BaseUrl("FAULT_PORT");
  const std::string slowList = fault + "/trickle/10/" + name + "|" + fault + "/trickle/15/" + name + "|";
  const std::string fastList = testpeers::BaseUrl("NGINX_PORT") + "/" + name + "|" +
                               testpeers::BaseUrl("MIRROR_PORT_1") + "/" + name + "|";

  RunAndKillFiveTimes(slowList, folder, true, &random);
  EXPECT_EQ(1u, RunToTheEnd(fastList, folder, true));
  EXPECT_TRUE(listtest::ReadFileBytes(folder + name) == bytes);
  EXPECT_FALSE(listtest::FileExists(folder + name + ".dat"));
}

// Range values asked for name on nginx's ports.
std::multiset<std::string> NginxRanges(const std::string& name) {
  std::vector<std::string> lines = listtest::NginxLogLines(name);
  std::istringstream in(listtest::ReadFileBytes(testpeers::UnixToWinePath(testpeers::Get("MIRROR_LOG"))));
  for (std::string line; std::getline(in, line);) {
    if (line.find("/" + name + " ") != std::string::npos) lines.push_back(line);
  }
  std::multiset<std::string> ranges;
  for (const std::string& line : lines) {
    const size_t at = line.find("bytes=");
    if (at != std::string::npos) ranges.insert(line.substr(at + 6));
  }
  return ranges;
}

// A kill right after a takeover put the new log in place: the rerun asks the
// re-aimed part's new mirror from its start plus its logged done, and fetches
// no other part again.
TEST(MirrorKill, KilledRightAfterATakeoverThenRerunResumesTheReaimedPart) {
  ASSERT_TRUE(testpeers::Available());
  const int64_t size = 400000, half = size / 2;
  const std::string folder = listtest::FreshFolder("mtake");
  const std::string name = listtest::UniqueName("mtake") + ".bin";
  const std::string bytes = listtest::PatternBytes(static_cast<size_t>(size), 16);
  listtest::Serve(name, bytes);
  const int nginx = testpeers::Port("NGINX_PORT");
  const int fault = testpeers::Port("FAULT_PORT");
  const std::string slowPath = "/trickle/15/" + name;
  // An earlier run left part 0 half done on nginx and part 1 at 50,000 bytes on
  // the slow mirror: part 0 finishes first and takes part 1 over.
  const std::string log = logtest::LogBytes()
                              .Record(-1, 1, 0, half, 100000, "127.0.0.1", "", 0, nginx, "/" + name)
                              .Record(-1, 1, half, half, 50000, "127.0.0.1", "", 0, fault, slowPath)
                              .Finish(2);
  const std::string output = bytes.substr(0, 100000) + std::string(100000, '\0') + bytes.substr(200000, 50000);
  ASSERT_TRUE(listtest::WriteFileBytes(folder + name, output));
  ASSERT_TRUE(listtest::WriteFileBytes(folder + name + ".dat", log));
  const std::string list = testpeers::BaseUrl("NGINX_PORT") + "/" + name + "|" + testpeers::BaseUrl("FAULT_PORT") +
                           slowPath + "|";
  ASSERT_EQ(9u, RunToTheEnd(list, folder, true, "rewritelog: 1"));

  std::vector<down::LogRecord> records;
  ASSERT_EQ(down::LogCheck::kOk, down::ParseLog(listtest::ReadFileBytes(folder + name + ".dat"), size, &records));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].done, half);
  EXPECT_EQ(records[1].port, nginx);  // re-aimed at the finisher's mirror
  EXPECT_EQ(records[1].path, "/" + name);
  EXPECT_GE(records[1].done, 50000);
  const std::multiset<std::string> before = NginxRanges(name);
  EXPECT_EQ(before, std::multiset<std::string>{"100000-199999"});

  const std::string fastList = testpeers::BaseUrl("NGINX_PORT") + "/" + name + "|" +
                               testpeers::BaseUrl("MIRROR_PORT_1") + "/" + name + "|";
  EXPECT_EQ(1u, RunToTheEnd(fastList, folder, true));
  EXPECT_TRUE(listtest::ReadFileBytes(folder + name) == bytes);
  std::multiset<std::string> expected = before;
  expected.insert(ResumeRange(half, records[1].done, size));
  EXPECT_EQ(NginxRanges(name), expected);
}

}  // namespace
