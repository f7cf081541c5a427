#include "archive/archive_extract.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "archive/kept_blocks.h"
#include "archive/lzma2_segments.h"
#include "archive/sevenzip_archive.h"
#include "peers.h"
#include "startup/file_hash.h"
#include "test_support.h"

namespace {

using namespace starttest;

struct TreeFile {
  std::wstring name;  // "\" separators
  uint32_t hash;
};

std::vector<TreeFile> ExpectedTree() {
  std::vector<TreeFile> out;
  for (const auto& f : ManifestLines("treefile")) {
    std::wstring name = Wide(f[0]);
    for (auto& c : name) {
      if (c == L'/') c = L'\\';
    }
    out.push_back({name, static_cast<uint32_t>(std::strtoul(f[2].c_str(), nullptr, 16))});
  }
  return out;
}

// The reader's seams for one test: blocks larger than a limit decoded as
// a stream, and block memory refused over a limit.
class ReaderSeams {
 public:
  ReaderSeams(uint64_t wholeBlockLimit, size_t blockMemoryLimit) {
    SetWholeBlockLimitForTest(wholeBlockLimit);
    archive::SetBlockLimitForTest(blockMemoryLimit);
  }
  ~ReaderSeams() {
    SetWholeBlockLimitForTest(kWholeBlockBytes);
    archive::SetBlockLimitForTest(SIZE_MAX);
  }
  ReaderSeams(const ReaderSeams&) = delete;
  ReaderSeams& operator=(const ReaderSeams&) = delete;
};

// The archive of each method the packages use (an empty list would test nothing).
std::vector<std::vector<std::string>> MethodArchives() {
  const auto archives = ManifestLines("archive");
  std::vector<std::string> listed;
  for (const auto& line : archives) listed.push_back(line.at(0));
  std::sort(listed.begin(), listed.end());
  const std::vector<std::string> kMethods = {"bcj.7z",  "bcj2.7z", "bzip2.7z", "copy.7z",
                                             "lzma.7z", "lzma2.7z", "ppmd.7z", "solid.7z"};
  EXPECT_EQ(kMethods, listed);
  return archives;
}

// Every method the packages use: each archive holds the same tree of nested
// folders, an empty file and an x86-like file for the branch filters; each
// block decoded whole, and each decoded as a stream through bounded windows
// (as a block too large to hold is).
TEST(ExtractArchive, EveryMethodGivesTheTree) {
  const std::vector<TreeFile> tree = ExpectedTree();
  ASSERT_FALSE(tree.empty());
  const auto archives = MethodArchives();
  ASSERT_FALSE(archives.empty());
  const struct {
    const char* how;
    uint64_t wholeBlockLimit;
  } kWays[] = {{"whole blocks", kWholeBlockBytes}, {"streamed blocks", 0}};
  for (const auto& way : kWays) {
    for (const auto& line : archives) {
      SCOPED_TRACE(line[0] + ", " + way.how);
      ReaderSeams seams(way.wholeBlockLimit, SIZE_MAX);
      TempFolder out;
      ASSERT_TRUE(ExtractArchive(FixturePath(Wide(line[0])).c_str(), (out.path() + L"\\").c_str()));
      std::vector<std::wstring> names;
      for (const TreeFile& f : tree) {
        names.push_back(f.name);
        EXPECT_EQ(f.hash, HashFile(Narrow(out / f.name).c_str())) << Narrow(f.name);
      }
      std::sort(names.begin(), names.end());
      EXPECT_EQ(names, ListFiles(out.path()));
    }
  }
}

TEST(ExtractArchive, FolderWithoutTrailingBackslashAndReplacedFiles) {
  TempFolder out;
  WriteFileBytes(out / L"top.txt", std::string(100000, 'x'));
  ASSERT_TRUE(ExtractArchive(FixturePath(L"solid.7z").c_str(), out.path().c_str()));
  EXPECT_EQ("top level file\r\n", ReadFileBytes(out / L"top.txt"));
}

TEST(ExtractArchive, FoldersOnlyWritesNothing) {
  TempFolder out;
  ASSERT_TRUE(ExtractArchive(FixturePath(L"folders.7z").c_str(), (out.path() + L"\\").c_str()));
  EXPECT_TRUE(ListFiles(out.path()).empty());
  EXPECT_FALSE(PathExists(out / L"x"));  // empty folders are not created
}

// The outcome tells the archive's own bytes (damaged: a download may bring
// it sound) from a file that does not open, from a sound archive the reader
// cannot unpack, and from one whose names this system cannot write (both
// kept: the same bytes fetched again fail again).
TEST(ExtractArchive, DamagedOrMissingArchivesFail) {
  const struct {
    const wchar_t* name;
    ExtractOutcome outcome;
  } cases[] = {
      {L"flipped.7z", ExtractOutcome::kDamaged},
      {L"flipped_lzma2.7z", ExtractOutcome::kDamaged},
      {L"multiblock_flipped.7z", ExtractOutcome::kDamaged},  // found by the parallel decoding
      {L"hash_65537.bin", ExtractOutcome::kDamaged},         // no archive at all
      {L"no_such.7z", ExtractOutcome::kNotOpened},
      {L"deflate.7z", ExtractOutcome::kUnsupported},    // a method the reader lacks
      {L"encrypted.7z", ExtractOutcome::kUnsupported},  // encrypted items
      {L"header_encrypted.7z", ExtractOutcome::kUnsupported},  // an encrypted header: a sound database
      {L"wide_name.7z", ExtractOutcome::kFailed},  // a name without an ANSI form: a sound archive
  };
  for (const auto& c : cases) {
    TempFolder out;
    EXPECT_FALSE(ExtractArchive(FixturePath(c.name).c_str(), (out.path() + L"\\").c_str())) << Narrow(c.name);
    EXPECT_EQ(c.outcome, ExtractArchiveWhole(FixturePath(c.name).c_str(), (out.path() + L"\\").c_str()))
        << Narrow(c.name);
  }
}

// Damaged blocks decoded as a stream fail as damaged too.
TEST(ExtractArchive, DamagedBlocksStreamedFail) {
  ReaderSeams seams(0, SIZE_MAX);
  for (const wchar_t* name : {L"flipped.7z", L"flipped_lzma2.7z", L"multiblock_flipped.7z"}) {
    TempFolder out;
    EXPECT_EQ(ExtractOutcome::kDamaged,
              ExtractArchiveWhole(FixturePath(name).c_str(), (out.path() + L"\\").c_str()))
        << Narrow(name);
  }
}

// A reader whose memory falls short (its blocks refused) has not found
// damage: every method gives "not unpacked now", whole blocks and streamed.
TEST(ExtractArchive, AReaderShortOfMemoryIsNotDamage) {
  const auto archives = MethodArchives();
  ASSERT_FALSE(archives.empty());
  for (const uint64_t wholeBlockLimit : {kWholeBlockBytes, uint64_t{0}}) {
    for (const auto& line : archives) {
      SCOPED_TRACE(line[0] + (wholeBlockLimit == 0 ? ", streamed" : ", whole"));
      ReaderSeams seams(wholeBlockLimit, 0);
      TempFolder out;
      EXPECT_EQ(ExtractOutcome::kNotNow,
                ExtractArchiveWhole(FixturePath(Wide(line[0])).c_str(), (out.path() + L"\\").c_str()));
    }
  }
}

// Crafted item names ("..", absolute, drive, control byte): the whole archive
// is refused before anything is written, inside or outside the folder.
TEST(ExtractArchive, UnsafeItemNamesFailTheWholeArchive) {
  const auto crafted = ManifestLines("crafted");
  ASSERT_GE(crafted.size(), 5u);
  for (const auto& line : crafted) {
    SCOPED_TRACE(line[0]);
    TempFolder root;
    const std::wstring out = root / L"deep\\Download\\tmp\\";
    // A sound archive with a bad name: not damaged.
    ASSERT_EQ(ExtractOutcome::kFailed, ExtractArchiveWhole(FixturePath(Wide(line[0])).c_str(), out.c_str()));
    EXPECT_TRUE(ListFiles(root.path()).empty());
    EXPECT_FALSE(PathExists(L"C:\\evil.txt"));
    EXPECT_FALSE(PathExists(L"\\evil.txt"));
  }
}

TEST(ExtractArchive, OutputPathOverTheLimitFails) {
  TempFolder root;
  std::wstring out = root.path() + L"\\";
  while (out.size() < 246) out += L"abcdefghij\\";
  // "a\b\c\three.exe" does not fit behind this folder.
  EXPECT_FALSE(ExtractArchive(FixturePath(L"solid.7z").c_str(), out.c_str()));
  EXPECT_TRUE(ListFiles(root.path()).empty());
}

// A full volume (a 1 MiB tmpfs the peers fixture mounts): the item that does
// not fit leaves nothing of its own, and the file it would replace stays.
TEST(ExtractArchive, ItemThatDoesNotFitKeepsTheFileItWouldReplace) {
  const std::string volume = testpeers::Get("SMALL_VOLUME");
  if (volume.empty()) GTEST_SKIP() << "no small volume: the peers fixture could not mount one";
  const std::wstring folder = Wide(testpeers::UnixToWinePath(volume)) + L"\\extract-" +
                              std::to_wstring(GetCurrentProcessId());
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr)) << GetLastError();
  const std::string old = "the version before the update\r\n";
  WriteFileBytes(folder + L"\\big.bin", old);

  // A sound archive that does not fit: not damaged.
  EXPECT_EQ(ExtractOutcome::kFailed, ExtractArchiveWhole(FixturePath(L"fullvolume.7z").c_str(), (folder + L"\\").c_str()));
  EXPECT_EQ(old, ReadFileBytes(folder + L"\\big.bin"));
  EXPECT_EQ(std::vector<std::wstring>{L"big.bin"}, ListFiles(folder));

  DeleteFileW((folder + L"\\big.bin").c_str());
  RemoveDirectoryW(folder.c_str());
}

}  // namespace

namespace {

// A solid block with many dictionary resets is decoded on several threads; the
// result must be the same bytes, and damage must still be found.
TEST(ExtractArchive, LargeSolidBlockDecodedInPieces) {
  const auto files = ManifestLines("bigfile");
  ASSERT_FALSE(files.empty());
  TempFolder out;
  ASSERT_TRUE(ExtractArchive(FixturePath(L"multiblock.7z").c_str(), (out.path() + L"\\").c_str()));
  for (const auto& f : files) {
    std::wstring name = Wide(f[0]);
    for (auto& c : name) {
      if (c == L'/') c = L'\\';
    }
    EXPECT_EQ(std::strtoul(f[2].c_str(), nullptr, 16), HashFile(Narrow(out / name).c_str())) << f[0];
  }
  for (const wchar_t* name : {L"multiblock_flipped.7z", L"multiblock_flipped_stored.7z"}) {
    TempFolder damaged;
    EXPECT_FALSE(ExtractArchive(FixturePath(name).c_str(), (damaged.path() + L"\\").c_str())) << Narrow(name);
  }
}

struct SplitCase {
  const char* what;
  std::vector<uint8_t> stream;
  uint64_t total;
  bool ok;
  std::vector<Lzma2Segment> segments;
  uint64_t minPiece = 0;
};

// count stored one-byte chunks, each resetting the dictionary, and the end marker.
std::vector<uint8_t> TinyResetChunks(size_t count) {
  std::vector<uint8_t> stream;
  for (size_t i = 0; i < count; ++i) stream.insert(stream.end(), {0x01, 0x00, 0x00, static_cast<uint8_t>(i)});
  stream.push_back(0x00);
  return stream;
}

// Hands the walk a copy of only the bytes it asks for, and notes a request
// that goes backwards, runs past the stream or is longer than a header.
class CheckedHeaders : public ILzma2HeaderSource {
 public:
  explicit CheckedHeaders(const std::vector<uint8_t>& stream) : stream_(stream) {}
  const uint8_t* Bytes(size_t pos, size_t count) override {
    if (pos < last_ || count == 0 || count > kLzma2MaxChunkHeader || pos > stream_.size() ||
        count > stream_.size() - pos) {
      sound_ = false;
      return nullptr;
    }
    last_ = pos;
    std::copy(stream_.begin() + static_cast<std::ptrdiff_t>(pos),
              stream_.begin() + static_cast<std::ptrdiff_t>(pos + count), copy_);
    return copy_;
  }
  bool sound() const { return sound_; }

 private:
  const std::vector<uint8_t>& stream_;
  uint8_t copy_[kLzma2MaxChunkHeader] = {};
  size_t last_ = 0;
  bool sound_ = true;
};

TEST(Lzma2Segments, SplitTable) {
  const std::vector<SplitCase> cases = {
      {"stored chunks: a reset starts a piece",
       {0x01, 0x00, 0x02, 'a', 'b', 'c', 0x02, 0x00, 0x01, 'd', 'e', 0x01, 0x00, 0x00, 'f', 0x00},
       6, true, {{0, 11, 0, 5, 0}, {11, 4, 5, 1, 0}}},
      {"LZMA chunks: properties byte only with new properties, reset only in mode 3",
       {0xE0, 0x00, 0x09, 0x00, 0x01, 0x5D, 'p', 'p', 0x80, 0x00, 0x04, 0x00, 0x00, 'q',
        0xC0, 0x00, 0x00, 0x00, 0x00, 0x5D, 'r', 0xE1, 0x00, 0x00, 0x00, 0x00, 0x5D, 's', 0x00},
       10 + 5 + 1 + 65537, true, {{0, 21, 0, 16, 4}, {21, 7, 16, 65537, 1}}},
      {"first chunk without a reset", {0x02, 0x00, 0x00, 'a', 0x00}, 1, false, {}},
      {"no end marker", {0x01, 0x00, 0x00, 'a'}, 1, false, {}},
      {"bytes after the end marker", {0x01, 0x00, 0x00, 'a', 0x00, 0x00}, 1, false, {}},
      {"sizes do not add up", {0x01, 0x00, 0x00, 'a', 0x00}, 2, false, {}},
      {"chunk runs past the end", {0x01, 0x00, 0x05, 'a', 0x00}, 6, false, {}},
      {"truncated LZMA header", {0xE0, 0x00}, 1, false, {}},
      {"invalid control byte", {0x01, 0x00, 0x00, 'a', 0x03, 0x00}, 1, false, {}},
      {"empty stream", {}, 0, false, {}},
      {"a reset starts a piece only once the piece holds the minimum",
       {0x01, 0x00, 0x00, 'a', 0x01, 0x00, 0x01, 'b', 'c', 0x01, 0x00, 0x00, 'd', 0x01, 0x00, 0x00, 'e', 0x00},
       5, true, {{0, 9, 0, 3, 0}, {9, 8, 3, 2, 0}}, 2},
      {"many tiny resets give few pieces", TinyResetChunks(1000), 1000, true,
       {{0, 1600, 0, 400, 0}, {1600, 1600, 400, 400, 0}, {3200, 800, 800, 200, 0}}, 400},
  };
  auto expectSegments = [](const std::vector<Lzma2Segment>& want, const std::vector<Lzma2Segment>& got) {
    ASSERT_EQ(want.size(), got.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(want[i].packOffset, got[i].packOffset) << i;
      EXPECT_EQ(want[i].packSize, got[i].packSize) << i;
      EXPECT_EQ(want[i].unpackOffset, got[i].unpackOffset) << i;
      EXPECT_EQ(want[i].unpackSize, got[i].unpackSize) << i;
      EXPECT_EQ(want[i].lzmaPackSize, got[i].lzmaPackSize) << i;
    }
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Lzma2Segment> got;
    EXPECT_EQ(c.ok, SplitLzma2Stream(c.stream.data(), c.stream.size(), c.total, &got, c.minPiece));
    // The walk through a header source (a stream read from a file) gives
    // the same pieces and reads no chunk data.
    CheckedHeaders headers(c.stream);
    std::vector<Lzma2Segment> walked;
    EXPECT_EQ(c.ok, SplitLzma2Stream(&headers, c.stream.size(), c.total, &walked, c.minPiece));
    EXPECT_TRUE(headers.sound());
    if (!c.ok) continue;
    expectSegments(c.segments, got);
    expectSegments(c.segments, walked);
  }
}

}  // namespace
