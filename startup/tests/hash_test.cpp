// SuperFastHash and HashFile against the independent Python reference
// (testing/fixtures/superfasthash_reference.py), whose values the fixture step
// writes into the manifest.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "startup/file_hash.h"
#include "startup/super_fast_hash.h"
#include "test_support.h"

namespace {

using namespace starttest;

// Turns a manifest's hex field into bytes two digits at a time; "-" stands for no bytes at all,
// and an odd last digit is dropped because the loop needs both digits of a pair, so "0a1" gives
// the single byte 0x0a.
std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> out;
  if (hex == "-") return out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16)));
  }
  return out;
}

// Reads a manifest field as a hexadecimal seed or expected hash, in the same base as the field
// that FromHex reads.
uint32_t Hex32(const std::string& text) { return static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 16)); }

TEST(SuperFastHash, MatchesReferenceForEveryTailLengthAndSeed) {
  // Each "sfh" manifest line holds three fields in this order: the data as hex, the seed, and the
  // hash the reference gave.
  const auto cases = ManifestLines("sfh");
  ASSERT_FALSE(cases.empty());
  for (const auto& c : cases) {
    // A line without exactly three fields stops the test rather than indexing past the end.
    ASSERT_EQ(3u, c.size());
    const std::vector<uint8_t> data = FromHex(c[0]);
    SCOPED_TRACE("data " + c[0] + " seed " + c[1]);
    EXPECT_EQ(Hex32(c[2]), SuperFastHash(data.data(), static_cast<int32_t>(data.size()), Hex32(c[1])));
  }
}

// Zero length, negative length and a null pointer all give 0 even with a nonzero seed, so the seed
// is never handed back for empty input.
TEST(SuperFastHash, NothingToHashGivesZero) {
  const uint8_t byte = 0x80;
  EXPECT_EQ(0u, SuperFastHash(&byte, 0, 12345));
  EXPECT_EQ(0u, SuperFastHash(&byte, -1, 12345));
  EXPECT_EQ(0u, SuperFastHash(nullptr, 1, 12345));
}

// Each "hashfile" line gives a fixture name, its size in bytes and its expected hash; at least
// seven files must be listed.
TEST(HashFile, MatchesReferenceAroundTheBlockSize) {
  const auto files = ManifestLines("hashfile");
  ASSERT_GE(files.size(), 7u);
  for (const auto& f : files) {
    ASSERT_EQ(3u, f.size());
    SCOPED_TRACE(f[0] + " of " + f[1] + " bytes");
    EXPECT_EQ(Hex32(f[2]), HashFile(Narrow(FixturePath(Wide(f[0]))).c_str()));
  }
}

// Counts calls to the refusing start; it is a global because the replacement start is a plain
// function with no state of its own.
int g_refusedStarts = 0;

// A thread start as it fails when no handles or address space are left.
std::thread RefuseThreadStart(std::function<void()>) {
  ++g_refusedStarts;
  throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

// A large file whose reader thread cannot start is hashed by reading it on
// the caller's thread.
TEST(HashFile, LargeFileWithoutAReaderThreadIsReadSerially) {
  g_refusedStarts = 0;
  SetHashReaderStart(RefuseThreadStart);
  size_t large = 0;
  for (const auto& f : ManifestLines("hashfile")) {
    // 8 << 20 is 8388608 bytes, so only files of 8 MiB or more are hashed here.
    if (std::stoull(f[1]) < (uint64_t{8} << 20)) continue;
    ++large;
    SCOPED_TRACE(f[0]);
    EXPECT_EQ(Hex32(f[2]), HashFile(Narrow(FixturePath(Wide(f[0]))).c_str()));
  }
  SetHashReaderStart(nullptr);
  EXPECT_GE(large, 1u);
  // Exactly one refused start per large file shows that each file tried a reader thread once and
  // then read the file itself.
  EXPECT_EQ(static_cast<int>(large), g_refusedStarts) << "no reader thread was tried";
}

// A missing file, an empty file and a null path all hash to 0, so 0 does not tell a failure from
// an empty file.
TEST(HashFile, MissingFileAndEmptyFileHashToZero) {
  TempFolder dir;
  EXPECT_EQ(0u, HashFile(Narrow(dir / L"missing.bin").c_str()));
  WriteFileBytes(dir / L"empty.bin", "");
  EXPECT_EQ(0u, HashFile(Narrow(dir / L"empty.bin").c_str()));
  EXPECT_EQ(0u, HashFile(nullptr));
}

}  // namespace
