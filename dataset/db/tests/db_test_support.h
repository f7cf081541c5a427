// Shared by the data-base layer's tests: the captured log lines (the tests
// define DbLog), fixture bytes, and log matching with the line number as a
// wildcard.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gamedb/byte_span.h"
#include "gamedb/db_log.h"

namespace dbtest {

// Lines logged since the last Clear, each "E:" (LogMsg) or "D:" (DebugMsg) + text.
std::vector<std::string> Logged();
void ClearLog();

// A fixture file's bytes ("<fixture dir>/<relative>"); fails the test when missing.
std::string Fixture(const std::string& relative);
// A fixture folder as the tested process names it.
std::string FixtureFolder(const std::string& relative);

// True when actual equals expected with each "#" in expected standing for a
// run of one or more digits (the source line of assertion texts).
bool MatchesLine(const std::string& actual, const std::string& expected);
// The lines logged match the expected ones in order.
::testing::AssertionResult LogIs(const std::vector<std::string>& expected);

inline gamedb::ByteSpan Span(const std::string& bytes) { return gamedb::ByteSpan(bytes.data(), bytes.size()); }

// The code-page 936 star of assertion and soft-check texts.
constexpr const char* kStar = "\xA1\xEF";

}  // namespace dbtest
