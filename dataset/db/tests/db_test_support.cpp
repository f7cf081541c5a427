/*
 * Captures everything the data-base layer logs through DbLog into one mutex-guarded list of lines,
 * which tests read, clear and compare, and finds and reads fixture files. DbLog prefixes each text
 * with its kind. Logged hands out a copy, ClearLog empties the list, and LogIs compares the copy
 * line by line with MatchesLine. FixtureFolder turns the build-time fixture directory into a
 * backslash path through testpeers::UnixToWinePath, and Fixture reads that path's bytes.
 */
#include <gtest/gtest.h>

#include "db_test_support.h"

#include <fstream>
#include <mutex>
#include <sstream>

#include "peers.h"

namespace {
// DbLog, Logged and ClearLog all take this lock, so each sees whole lines.
std::mutex g_lock;
std::vector<std::string> g_lines;
}  // namespace

namespace gamedb {
void DbLog(LogKind kind, const char* text) {
  std::lock_guard<std::mutex> hold(g_lock);
  // Any kind other than kDebug is prefixed "E:".
  g_lines.push_back(std::string(kind == LogKind::kDebug ? "D:" : "E:") + text);
}
}  // namespace gamedb

namespace dbtest {

std::vector<std::string> Logged() {
  std::lock_guard<std::mutex> hold(g_lock);
  // A copy, so callers compare it after the lock is released.
  return g_lines;
}

void ClearLog() {
  std::lock_guard<std::mutex> hold(g_lock);
  g_lines.clear();
}

std::string FixtureFolder(const std::string& relative) {
  std::string path = testpeers::UnixToWinePath(DATASET_FIXTURE_DIR);
  // An empty relative gives the folder itself, with no trailing separator.
  if (!relative.empty()) path += "\\" + relative;
  // Slashes from both the converted folder and the relative part become backslashes, e.g.
  // "dbc/effe.dbc" ends the path as "dbc\effe.dbc".
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

std::string Fixture(const std::string& relative) {
  std::ifstream in(FixtureFolder(relative), std::ios::binary);
  // A missing file marks the test failed but carries on, returning no bytes.
  EXPECT_TRUE(in.good()) << "fixture " << relative;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool MatchesLine(const std::string& actual, const std::string& expected) {
  size_t a = 0;
  for (size_t e = 0; e < expected.size(); ++e) {
    if (expected[e] == '#') {
      const size_t start = a;
      while (a < actual.size() && actual[a] >= '0' && actual[a] <= '9') ++a;
      if (a == start) return false;
    } else {
      if (a >= actual.size() || actual[a] != expected[e]) return false;
      ++a;
    }
  }
  // Characters left over in actual make the lines differ.
  return a == actual.size();
}

::testing::AssertionResult LogIs(const std::vector<std::string>& expected) {
  const std::vector<std::string> lines = Logged();
  // Differing counts fail without comparing lines; on failure both lists are printed in brackets,
  // so trailing blanks show.
  bool same = lines.size() == expected.size();
  for (size_t i = 0; same && i < lines.size(); ++i) same = MatchesLine(lines[i], expected[i]);
  if (same) return ::testing::AssertionSuccess();
  ::testing::AssertionResult failure = ::testing::AssertionFailure();
  failure << "logged:\n";
  for (const std::string& line : lines) failure << "  [" << line << "]\n";
  failure << "expected:\n";
  for (const std::string& line : expected) failure << "  [" << line << "]\n";
  return failure;
}

}  // namespace dbtest
