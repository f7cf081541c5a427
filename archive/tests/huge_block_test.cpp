// Blocks of about 2 GB, more than a 32-bit process can hold, unpacked
// exactly through the reader and through the extraction the placers use,
// with the process's memory bounded all along.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <thread>

#include "archive/archive_extract.h"
#include "archive/sevenzip_archive.h"
#include "base/handles.h"
#include "peers.h"

namespace {

struct HugeArchive {
  const char* file;  // in the fixture folder
  std::u16string smallName;
  std::string smallBytes;
  std::u16string bigName;
  uint64_t bigBytes;  // all zeros
  uint64_t windowBytes;  // the coder's dictionary
};

const HugeArchive kArchives[] = {
    // One LZMA2 block that resets its dictionary every 2 MiB: the parallel decoder.
    {"huge_block.7z", u"small.bin", std::string(16, '\0'), u"huge.bin", 2202009600ull - 16, 2u << 20},
    // A small block, then a block of LZMA with a 1 MiB dictionary.
    {"huge_lzma.7z", u"a_small.txt", "a small item before the big one\r\n", u"zeros.bin", 1800000000ull, 1u << 20},
    // The same with BCJ before LZMA2.
    {"huge_bcj_lzma2.7z", u"a_small.txt", "a small item before the big one\r\n", u"zeros.bin", 1800000000ull,
     1u << 20},
};

// Named by its file in test output.
void PrintTo(const HugeArchive& archive, std::ostream* out) { *out << archive.file; }

std::wstring FixturePath(const char* file) {
  const std::string path = std::string(HUGE_BLOCK_FIXTURE_DIR) + "/" + file;
  return std::wstring(path.begin(), path.end());
}

// The memory the process has committed for itself: its private regions, as
// VirtualQuery walks them (wine reports no private usage counter).
uint64_t CommittedPrivateBytes() {
  uint64_t total = 0;
  MEMORY_BASIC_INFORMATION region{};
  for (const char* at = nullptr; VirtualQuery(at, &region, sizeof region) == sizeof region;) {
    if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) total += region.RegionSize;
    const char* next = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
    if (next <= at) break;
    at = next;
  }
  return total;
}

// The most the process committed above what it held when the watch began,
// sampled on a thread of its own until the watch ends.
class PeakWatch {
 public:
  PeakWatch() : base_(CommittedPrivateBytes()), stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    sampler_ = std::thread([this] {
      do {
        const uint64_t now = CommittedPrivateBytes();
        if (now > peak_.load()) peak_.store(now);
      } while (WaitForSingleObject(stop_.get(), kSampleMs) == WAIT_TIMEOUT);
    });
  }
  ~PeakWatch() { End(); }
  PeakWatch(const PeakWatch&) = delete;
  PeakWatch& operator=(const PeakWatch&) = delete;

  // Ends the watch and gives the growth seen.
  uint64_t End() {
    if (sampler_.joinable()) {
      SetEvent(stop_.get());
      sampler_.join();
    }
    return peak_.load() > base_ ? peak_.load() - base_ : 0;
  }

 private:
  static constexpr DWORD kSampleMs = 5;  // between samples
  const uint64_t base_;
  base::OwnedHandle stop_;
  std::atomic<uint64_t> peak_{0};
  std::thread sampler_;
};

// The bound the reader states, for an archive whose coder has windowBytes
// of dictionary; the writer's and the test's own buffers come on top.
uint64_t MemoryBound(const HugeArchive& archive) {
  constexpr uint64_t kFixedBuffers = uint64_t{4} << 20;
  constexpr uint64_t kWriterAndTest = uint64_t{8} << 20;
  return kMaxBlockMemoryBytes + archive.windowBytes + kFixedBuffers + kWriterAndTest;
}

// The growth checked against the bound, and shown for the record.
void ExpectWithinBound(uint64_t growth, const HugeArchive& archive) {
  std::printf("peak memory growth %.1f MiB (bound %.1f MiB)\n", growth / 1048576.0, MemoryBound(archive) / 1048576.0);
  EXPECT_LE(growth, MemoryBound(archive));
}

// A run of bytes checked against an item's expected content as it passes.
struct ItemCheck {
  std::string expected;  // the small item's bytes; empty for zeros
  uint64_t size = 0;
  bool matches = true;

  bool Take(const uint8_t* data, size_t length) {
    if (expected.empty()) {
      matches = matches && std::all_of(data, data + length, [](uint8_t b) { return b == 0; });
    } else {
      matches = matches && size + length <= expected.size() &&
                expected.compare(static_cast<size_t>(size), length, reinterpret_cast<const char*>(data), length) == 0;
    }
    size += length;
    return true;
  }
};

class HugeBlock : public ::testing::TestWithParam<HugeArchive> {};

// Each item through DecodeToSink: its exact bytes, the reader's CRC checks
// passed, the memory bounded.
TEST_P(HugeBlock, ReaderGivesEveryItemExactly) {
  const HugeArchive& archive = GetParam();
  SevenZipArchive reader;
  ASSERT_TRUE(reader.OpenFile(FixturePath(archive.file).c_str()));
  ASSERT_EQ(2u, reader.ItemCount());
  PeakWatch watch;
  for (uint32_t i = 0; i < reader.ItemCount(); ++i) {
    const bool small = reader.ItemName(i) == archive.smallName;
    ASSERT_TRUE(small || reader.ItemName(i) == archive.bigName);
    ItemCheck check{small ? archive.smallBytes : std::string()};
    EXPECT_EQ(DecodeResult::kOk, reader.DecodeToSink(i, [&](const uint8_t* data, size_t size) {
      return check.Take(data, size);
    }));
    EXPECT_EQ(small ? archive.smallBytes.size() : archive.bigBytes, check.size);
    EXPECT_TRUE(check.matches);
  }
  ExpectWithinBound(watch.End(), archive);
}

// The extraction the placers run: both files written whole, the memory
// bounded.
TEST_P(HugeBlock, ExtractionWritesEveryItemExactly) {
  const HugeArchive& archive = GetParam();
  // Beside the fixtures, on the build tree's disk: a temporary folder may lie
  // in memory (the VM's), too small for the items.
  const std::string beside = testpeers::UnixToWinePath(HUGE_BLOCK_FIXTURE_DIR);
  const std::wstring folder = std::wstring(beside.begin(), beside.end()) + L"\\out-" +
                              std::to_wstring(GetCurrentProcessId()) + L"\\";
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr)) << GetLastError();
  const std::wstring smallPath = folder + std::wstring(archive.smallName.begin(), archive.smallName.end());
  const std::wstring bigPath = folder + std::wstring(archive.bigName.begin(), archive.bigName.end());
  uint64_t growth = 0;
  {
    PeakWatch watch;
    EXPECT_EQ(ExtractOutcome::kDone, ExtractArchiveWhole(FixturePath(archive.file).c_str(), folder.c_str()));
    growth = watch.End();
  }
  ExpectWithinBound(growth, archive);
  // The files read back: their sizes and every byte.
  for (const std::wstring& path : {smallPath, bigPath}) {
    const bool small = path == smallPath;
    ItemCheck check{small ? archive.smallBytes : std::string()};
    {
      base::OwnedHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
      ASSERT_TRUE(file.valid()) << GetLastError();
      static uint8_t buffer[1 << 20];
      DWORD got = 0;
      while (ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) check.Take(buffer, got);
    }
    EXPECT_EQ(small ? archive.smallBytes.size() : archive.bigBytes, check.size);
    EXPECT_TRUE(check.matches);
    DeleteFileW(path.c_str());
  }
  RemoveDirectoryW(folder.c_str());
}

INSTANTIATE_TEST_SUITE_P(Archives, HugeBlock, ::testing::ValuesIn(kArchives),
                         [](const ::testing::TestParamInfo<HugeArchive>& info) {
                           std::string name = info.param.file;
                           name = name.substr(0, name.find('.'));
                           name.erase(std::remove(name.begin(), name.end(), '_'), name.end());
                           return name;
                         });

}  // namespace
