// The archive client against a scripted stand-in engine: what the client does
// with each answer an engine may give, and what it answers the engine.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "archive_test_support.h"
#include "base/text.h"
#include "launcher/archive_client.h"
#include "peers.h"

namespace {

using ziptest::Ansi;

// A program folder holding the double as ZrCompress.dll, its script, a dummy
// archive file and an output folder.
class EngineDouble : public ::testing::Test {
 protected:
  EngineDouble() {
    // The build gives the double's location as a Unix path; it is turned into the Windows path
    // wine sees, then widened from UTF-8.
    const std::wstring dll = base::NarrowToWide(testpeers::UnixToWinePath(ENGINE_DOUBLE_DLL), CP_UTF8);
    EXPECT_TRUE(ziptest::CopyInto(dll, folder_.Wide(L"ZrCompress.dll")));
    // The double follows its script and does not parse the archive, so any bytes serve here; these
    // are 26 bytes, the count that StreamsMoveAtMostFourMiBPerCall expects for one read of the
    // whole file.
    EXPECT_TRUE(testfs::WriteWholeFile(folder_.Wide(L"patch.7z"), "archive bytes of no format"));
    CreateDirectoryW(Out().c_str(), nullptr);
  }

  // Each call replaces the whole script, so a loop can give every case its own engine answers.
  void Script(const std::string& text) { ASSERT_TRUE(testfs::WriteWholeFile(folder_.Wide(L"engine_double.txt"), text)); }
  std::wstring Out() const { return folder_.Wide(L"out"); }
  std::string Archive() const { return Ansi(folder_.Wide(L"patch.7z")); }

  int Unpack() {
    // The log is removed before each call, so Log, Logged and ExpectEverythingReleased see only
    // this call's lines; otherwise a summary line from an earlier call could satisfy the check.
    DeleteFileW(folder_.Wide(L"engine_double.log").c_str());
    return UnpackArchive(Ansi(Out()).c_str(), Archive().c_str(), nullptr);
  }
  int Size(uint64_t* total) {
    DeleteFileW(folder_.Wide(L"engine_double.log").c_str());
    return GetArchiveUnpackedSize(Archive().c_str(), total);
  }
  std::vector<std::string> Log() const {
    std::vector<std::string> lines;
    std::istringstream text(testfs::ReadWholeFile(folder_.Wide(L"engine_double.log")));
    // Each line of the log becomes one entry, without its line break.
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
  }
  bool Logged(const std::string& line) const {
    const auto lines = Log();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  // Every handler the double made was released, and the double let go of
  // every reference it took on the client's objects.
  void ExpectEverythingReleased() const {
    const auto lines = Log();
    ASSERT_FALSE(lines.empty());
    // The summary must be the very last line, so nothing may be logged after the unload.
    EXPECT_EQ(lines.back(), "unload handlers=0 held=0");
  }

  testfs::TempFolder folder_;
  ziptest::ProgramFolderScope engine_{folder_.Wide()};
};

TEST_F(EngineDouble, TakesOnlyThePropertyTypesOfTheInterface) {
  // Each row is the five properties of the item a.txt, each given with a type tag. Unpack fails on
  // a path that is not a bstr, an isdir that is not a bool, a size given as a bstr, or an attrib
  // or mtime given as ui8. It accepts a size as ui1, ui2, ui4 or ui8, and an empty size. Size
  // ignores every property but the size, and reports kArchiveItemWithoutSize when the size is
  // empty or a bstr.
  const struct {
    const char* item;  // path isdir size attrib mtime
    int unpack;
    int size;
    uint64_t total;
  } cases[] = {
      {"bstr:a.txt bool:0 ui8:4 ui4:32 ft:130000000000000000", kArchiveOk, kArchiveOk, 4},
      {"bstr:a.txt empty ui1:4 empty empty", kArchiveOk, kArchiveOk, 4},
      {"bstr:a.txt empty ui2:4 empty empty", kArchiveOk, kArchiveOk, 4},
      {"bstr:a.txt empty ui4:4 empty empty", kArchiveOk, kArchiveOk, 4},
      {"ui4:1 bool:0 ui8:4 empty empty", kArchiveFailed, kArchiveOk, 4},
      {"bstr:a.txt ui4:0 ui8:4 empty empty", kArchiveFailed, kArchiveOk, 4},
      {"bstr:a.txt bool:0 bstr:4 empty empty", kArchiveFailed, kArchiveItemWithoutSize, 0},
      {"bstr:a.txt bool:0 empty empty empty", kArchiveOk, kArchiveItemWithoutSize, 0},
      {"bstr:a.txt bool:0 ui8:4 ui8:32 empty", kArchiveFailed, kArchiveOk, 4},
      {"bstr:a.txt bool:0 ui8:4 empty ui8:5", kArchiveFailed, kArchiveOk, 4},
  };
  // Every script starts with first.bin of 3 bytes, so the expected total is 3 plus the row's
  // value: 3 + 4 = 7 for a readable size, and 3 when the size is unusable, because the sum before
  // that item is still reported.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    Script("open 7z ok\nitem bstr:first.bin bool:0 ui8:3 empty empty 0 one\nitem " + std::string(c.item) +
           " 0 data\n");
    // The start value 99 would show if Size left the total unwritten.
    uint64_t total = 99;
    EXPECT_EQ(Size(&total), c.size);
    EXPECT_EQ(total, 3 + c.total);
    // a.txt is removed from the previous case, so the Exists check below reflects only this
    // unpack.
    testfs::RemoveTree(folder_.Wide(L"out\\a.txt"));
    EXPECT_EQ(Unpack(), c.unpack);
    EXPECT_EQ(testfs::Exists(Out() + L"\\a.txt"), c.unpack == kArchiveOk);
    ExpectEverythingReleased();
  }
}

TEST_F(EngineDouble, RestoresTimeAndAttributesGiven) {
  // The attribute value 35 is ARCHIVE (32) + HIDDEN (2) + READONLY (1), and the ft value is the
  // item's last-write time in FILETIME units.
  Script("open 7z ok\nitem bstr:d\\a.txt bool:0 ui8:4 ui4:35 ft:130000000000000123 0 data\n");
  ASSERT_EQ(Unpack(), kArchiveOk);
  EXPECT_EQ(testfs::ReadWholeFile(Out() + L"\\d\\a.txt"), "data");
  EXPECT_EQ(ziptest::LastWriteTime(Out() + L"\\d\\a.txt"), 130000000000000123u);
  // What the folder's file system keeps of these attributes: wine keeps the
  // hidden bit in an extended attribute, which some (tmpfs before Linux 6.6)
  // cannot store.
  const std::wstring probe = Out() + L"\\probe.txt";
  ASSERT_TRUE(testfs::WriteWholeFile(probe, "p"));
  // A probe file measures which of these bits the volume keeps, because the extracted file can
  // only match what the file system can store.
  SetFileAttributesW(probe.c_str(), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
  const DWORD kept = ziptest::Attributes(probe);
  SetFileAttributesW(probe.c_str(), FILE_ATTRIBUTE_NORMAL);
  // Archive and read-only must always survive; the hidden bit may or may not, depending on the
  // volume.
  EXPECT_EQ(kept & ~static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN),
            static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(ziptest::Attributes(Out() + L"\\d\\a.txt"), kept);
  // Read-only is dropped again so that it does not stay on the file in the temporary folder.
  SetFileAttributesW((Out() + L"\\d\\a.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(EngineDouble, WritesAnItemWithoutAPathAsContent) {
  // An empty path property is written under the name [Content] in the output folder.
  Script("open 7z ok\nitem empty bool:0 ui8:5 empty empty 0 bytes\n");
  ASSERT_EQ(Unpack(), kArchiveOk);
  EXPECT_EQ(testfs::ReadWholeFile(Out() + L"\\[Content]"), "bytes");
  ExpectEverythingReleased();
}

TEST_F(EngineDouble, RefusesABadItemPathBeforeWritingAnything) {
  // The bad paths cover climbing out with .., a drive-absolute path, a root-relative path,
  // climbing out from below a folder, and a device name.
  for (const char* path : {"bstr:..\\evil.txt", "bstr:c:\\evil.txt", "bstr:\\evil.txt", "bstr:d\\..\\..\\evil.txt",
                           "bstr:nul.txt"}) {
    SCOPED_TRACE(path);
    Script(std::string("open 7z ok\nitem bstr:good.txt bool:0 ui8:4 empty empty 0 good\nitem ") + path +
           " bool:0 ui8:4 empty empty 0 evil\n");
    EXPECT_EQ(Unpack(), kArchiveFailed);
    // Even good.txt, which comes before the bad item, must not be written, so every path is
    // checked before any item is extracted.
    EXPECT_TRUE(ziptest::FilesUnder(Out()).empty());
    EXPECT_FALSE(testfs::Exists(folder_.Wide(L"evil.txt")));
    EXPECT_FALSE(Logged("getstream 0 00000000"));
    ExpectEverythingReleased();
  }
}

TEST_F(EngineDouble, AHandlerNotMadeGivesThree) {
  for (const char* format : {"7z", "rar", "bzip2"}) {
    SCOPED_TRACE(format);
    // The open succeeds, but making the named handler fails; both calls must then report
    // kArchiveNoHandler and still release everything.
    Script(std::string("open 7z ok\nmake ") + format + " no\nitem bstr:a.txt bool:0 ui8:1 empty empty 0 a\n");
    uint64_t total = 0;
    EXPECT_EQ(Size(&total), kArchiveNoHandler);
    ExpectEverythingReleased();
    EXPECT_EQ(Unpack(), kArchiveNoHandler);
    ExpectEverythingReleased();
  }
}

TEST_F(EngineDouble, TriesTheHandlersInOrderEachFromTheStart) {
  // The first two formats refuse after moving the stream; each open logging pos=0 shows that the
  // client rewinds the stream before every attempt.
  Script("open 7z refuse-moved\nopen rar refuse-moved\nopen bzip2 ok\nitem bstr:a.txt bool:0 ui8:1 empty empty 0 a\n");
  EXPECT_EQ(Unpack(), kArchiveOk);
  const auto log = Log();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[0], "open 7z pos=0");
  EXPECT_EQ(log[1], "open rar pos=0");
  EXPECT_EQ(log[2], "open bzip2 pos=0");
  ExpectEverythingReleased();

  // When every format refuses, the result is kArchiveFailed, not kArchiveNoHandler.
  Script("open 7z refuse-moved\nopen rar refuse\nopen bzip2 refuse\n");
  EXPECT_EQ(Unpack(), kArchiveFailed);
  ExpectEverythingReleased();
}

TEST_F(EngineDouble, AFailedItemLeavesItsFileAndEndsTheExtraction) {
  ASSERT_TRUE(testfs::WriteWholeFile(Out() + L"\\b.txt", "old b"));
  ASSERT_TRUE(testfs::WriteWholeFile(Out() + L"\\c.txt", "old c"));
  // Each nonzero result code for b.txt must stop the extraction there: a.txt is written, b and c
  // keep their old bytes, and no stream is requested for c.
  for (int result : {1, 2, 3}) {
    SCOPED_TRACE(result);
    Script("open 7z ok\nitem bstr:a.txt bool:0 ui8:5 empty empty 0 new-a\n"
           "item bstr:b.txt bool:0 ui8:5 empty empty " + std::to_string(result) + " new-b\n"
           "item bstr:c.txt bool:0 ui8:5 empty empty 0 new-c\n");
    EXPECT_EQ(Unpack(), kArchiveFailed);
    EXPECT_EQ(testfs::ReadWholeFile(Out() + L"\\a.txt"), "new-a");
    EXPECT_EQ(testfs::ReadWholeFile(Out() + L"\\b.txt"), "old b");
    EXPECT_EQ(testfs::ReadWholeFile(Out() + L"\\c.txt"), "old c");
    // Exactly these three names, so no temporary from the failed item is left.
    EXPECT_EQ(ziptest::FilesUnder(Out()), (std::vector<std::wstring>{L"a.txt", L"b.txt", L"c.txt"}));
    EXPECT_TRUE(Logged("getstream 1 00000000"));
    EXPECT_FALSE(Logged("getstream 2 00000000"));
    ExpectEverythingReleased();
  }
}

// An extraction that ends in the middle of an item takes the item's
// temporary with it, also when the engine never lets go of the callback.
TEST_F(EngineDouble, NoTemporaryOutlivesTheExtraction) {
  ASSERT_TRUE(testfs::WriteWholeFile(Out() + L"\\a.txt", "old a"));
  for (const char* keep : {"", "probe keepcallback\n"}) {
    SCOPED_TRACE(keep);
    // The result -1 makes the double end the extraction in the middle of a.txt.
    Script(std::string("open 7z ok\n") + keep + "item bstr:a.txt bool:0 ui8:5 empty empty -1 new-a\n");
    EXPECT_EQ(Unpack(), kArchiveFailed);
    EXPECT_EQ(ziptest::FilesUnder(Out()), (std::vector<std::wstring>{L"a.txt"}));
    EXPECT_EQ(testfs::ReadWholeFile(Out() + L"\\a.txt"), "old a");
  }
}

TEST_F(EngineDouble, StreamsMoveAtMostFourMiBPerCall) {
  Script("open 7z ok\nprobe read\nprobe write\nitem bstr:a.txt bool:0 ui8:1 empty empty 0 a\n");
  EXPECT_EQ(Unpack(), kArchiveOk);
  EXPECT_TRUE(Logged("read 00000000 26"));  // the whole (small) archive
  // 4194304 is 4 << 20, the cap on a single write call.
  EXPECT_TRUE(Logged("write 00000000 4194304"));
  ExpectEverythingReleased();

  // 10 << 20 is 10485760 bytes, more than one capped read, so the first read is cut to 4194304
  // bytes.
  std::string big(10u << 20, 'b');
  ASSERT_TRUE(testfs::WriteWholeFile(folder_.Wide(L"patch.7z"), big));
  EXPECT_EQ(Unpack(), kArchiveOk);
  EXPECT_TRUE(Logged("read 00000000 4194304"));
}

TEST_F(EngineDouble, SeekWithAnUnknownOriginIsRefused) {
  // There are no items; the probe only seeks with origin 3, beyond the three seek origins, and the
  // refusal code is logged.
  Script("open 7z ok\nprobe seek3\n");
  EXPECT_EQ(Unpack(), kArchiveOk);
  EXPECT_TRUE(Logged("seek3 80030001"));
  ExpectEverythingReleased();
}

TEST_F(EngineDouble, SetSizeKeepsThePosition) {
  Script("open 7z ok\nprobe setsize\nitem bstr:a.bin bool:0 ui8:100 empty empty 0 -\n");
  EXPECT_EQ(Unpack(), kArchiveOk);
  EXPECT_TRUE(Logged("setsize 00000000"));
  // After the probe, a.bin must hold exactly these 15 bytes, then zero bytes up to the item's size
  // of 100.
  std::string expected = "0123456789abcde";
  expected.resize(100, '\0');
  EXPECT_EQ(testfs::ReadWholeFile(Out() + L"\\a.bin"), expected);
  ExpectEverythingReleased();
}

TEST_F(EngineDouble, ObjectsAnswerOnlyTheirOwnInterfaces) {
  Script("open 7z ok\nprobe qi\nitem bstr:a.txt bool:0 ui8:1 empty empty 0 a\n");
  EXPECT_EQ(Unpack(), kArchiveOk);
  const struct {
    const char* object;
    std::vector<std::string> answered;
  } objects[] = {
      {"instream", {"IUnknown", "IInStream", "IStreamGetSize"}},
      {"opencallback", {"IUnknown", "ICryptoGetTextPassword"}},
      {"extractcallback", {"IUnknown", "ICryptoGetTextPassword"}},
      {"outstream", {"IUnknown", "IOutStream"}},
  };
  // Every object is asked for all eleven interfaces, and the double logs 1 or 0 for each answer.
  const char* const ids[] = {"IUnknown", "IInArchive", "IProgress", "IArchiveOpenCallback",
                             "IArchiveExtractCallback", "ICryptoGetTextPassword", "ISequentialInStream",
                             "ISequentialOutStream", "IInStream", "IOutStream", "IStreamGetSize"};
  for (const auto& o : objects) {
    for (const char* id : ids) {
      const bool answered = std::find(o.answered.begin(), o.answered.end(), id) != o.answered.end();
      // An object must answer its listed interfaces and refuse every other one.
      EXPECT_TRUE(Logged(std::string("qi ") + o.object + " " + id + (answered ? " 1" : " 0")))
          << o.object << " " << id;
    }
  }
  ExpectEverythingReleased();
}

}  // namespace
