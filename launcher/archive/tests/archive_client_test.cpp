// The archive client with ZrCompress.dll on real archives made by 7zz.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archive_test_support.h"
#include "base/handles.h"
#include "base/text.h"
#include "host_links.h"
#include "outside_folder.h"
#include "peers.h"
#include "process_counts.h"
#include "launcher/archive_client.h"

namespace {

using ziptest::Ansi;

class ArchiveClient : public ::testing::Test {
 protected:
  ziptest::ProgramFolderScope engine_{ziptest::LauncherDir()};
  testfs::TempFolder out_;
};

std::vector<std::wstring> ExpectedFiles(const std::vector<ziptest::ExpectedEntry>& entries) {
  std::vector<std::wstring> files;
  for (const auto& entry : entries) {
    if (!entry.folder) files.push_back(entry.path);
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST_F(ArchiveClient, UnpacksEveryFixtureByteIdenticalWithTimesAndAttributes) {
  const std::vector<std::wstring> archives = ziptest::ExpectedArchives();
  ASSERT_GE(archives.size(), 11u);
  for (const std::wstring& archive : archives) {
    SCOPED_TRACE(Ansi(archive));
    const std::wstring path = archive == L"attrs.7z" || archive == L"1005.exe" ? ziptest::Fixture(archive)
                                                                                : ziptest::UpdateFixture(archive);
    const std::wstring folder = out_.Wide(archive + L".out");
    CreateDirectoryW(folder.c_str(), nullptr);
    ASSERT_EQ(UnpackArchive(Ansi(folder).c_str(), Ansi(path).c_str(), nullptr), kArchiveOk);
    const auto entries = ziptest::Expected(archive);
    EXPECT_EQ(ziptest::FilesUnder(folder), ExpectedFiles(entries));  // no temporary file left
    for (const auto& entry : entries) {
      SCOPED_TRACE(Ansi(entry.path));
      const std::wstring disk = folder + L"\\" + entry.path;
      if (entry.folder) {
        EXPECT_TRUE(testfs::IsDirectory(disk));
        continue;
      }
      EXPECT_EQ(testfs::ReadWholeFile(disk), ziptest::ExpectedBytes(entry));
      EXPECT_EQ(ziptest::LastWriteTime(disk), entry.fileTime);
      EXPECT_EQ((ziptest::Attributes(disk) & FILE_ATTRIBUTE_READONLY) != 0, entry.readOnly);
    }
  }
}

TEST_F(ArchiveClient, SumsTheItemSizes) {
  for (const std::wstring& archive : {std::wstring(L"solid.7z"), std::wstring(L"multiblock.7z"),
                                      std::wstring(L"folders.7z")}) {
    uint64_t expected = 0;
    for (const auto& entry : ziptest::Expected(archive)) expected += entry.size;
    uint64_t total = 12345;
    EXPECT_EQ(GetArchiveUnpackedSize(Ansi(ziptest::UpdateFixture(archive)).c_str(), &total), kArchiveOk);
    EXPECT_EQ(total, expected) << Ansi(archive);
  }
  uint64_t total = 0;
  EXPECT_EQ(GetArchiveUnpackedSize(Ansi(ziptest::Fixture(L"1005.exe")).c_str(), &total), kArchiveOk);
  EXPECT_EQ(total, 200000u + 650u + 11u);
}

// Each refusal also says whether the archive's own bytes are at fault (no
// handler takes the file) or something else (a password it lacks, for its
// items or its header, an item path, a missing file).
TEST_F(ArchiveClient, RefusesWhatItCannotUnpackWithoutWritingAnything) {
  const struct {
    const wchar_t* name;
    bool update;  // one of the update engine's fixtures
    bool damaged;
  } cases[] = {
      {L"zip.zip", false, true},      {L"tar.tar", false, true},        {L"items.7z", false, false},
      {L"header.7z", false, false},   {L"dotdot.7z", true, false},      {L"deepdotdot.7z", true, false},
      {L"absolute.7z", true, false},  {L"drive.7z", true, false},       {L"control.7z", true, false},
      {L"backslash.7z", true, false}, {L"missing.7z", false, false},
      {L"deflate.7z", true, false},  // a method the engine lacks: kept, fetched again it fails again
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Ansi(c.name));
    const std::wstring path = c.update ? ziptest::UpdateFixture(c.name) : ziptest::Fixture(c.name);
    const std::wstring folder = out_.Wide(L"deep\\out");
    testfs::RemoveTree(out_.Wide(L"deep"));
    CreateDirectoryW(out_.Wide(L"deep").c_str(), nullptr);
    CreateDirectoryW(folder.c_str(), nullptr);
    bool damaged = !c.damaged;
    EXPECT_EQ(UnpackArchive(Ansi(folder).c_str(), Ansi(path).c_str(), nullptr, &damaged), kArchiveFailed);
    EXPECT_EQ(damaged, c.damaged);
    EXPECT_TRUE(ziptest::FilesUnder(out_.Wide(L"deep")).empty());
  }
  uint64_t total = 0;
  bool damaged = false;
  EXPECT_EQ(GetArchiveUnpackedSize(Ansi(ziptest::Fixture(L"zip.zip")).c_str(), &total, &damaged), kArchiveFailed);
  EXPECT_TRUE(damaged);
  EXPECT_EQ(GetArchiveUnpackedSize(Ansi(ziptest::Fixture(L"header.7z")).c_str(), &total, &damaged), kArchiveFailed);
  EXPECT_FALSE(damaged);  // an encrypted header: sound, the password lacking
  EXPECT_EQ(GetArchiveUnpackedSize(Ansi(ziptest::Fixture(L"missing.7z")).c_str(), &total, &damaged), kArchiveFailed);
  EXPECT_FALSE(damaged);
  EXPECT_EQ(GetArchiveUnpackedSize(Ansi(ziptest::Fixture(L"attrs.7z")).c_str(), &total, &damaged), kArchiveOk);
  EXPECT_FALSE(damaged);
}

TEST_F(ArchiveClient, DamagedItemsLeaveTheOldFiles) {
  const struct {
    const wchar_t* damaged;
    const wchar_t* sound;  // the archive it was made from
  } cases[] = {
      {L"flipped.7z", L"copy.7z"},
      {L"flipped_lzma2.7z", L"solid.7z"},
      {L"multiblock_flipped.7z", L"multiblock.7z"},
      {L"multiblock_flipped_stored.7z", L"multiblock.7z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Ansi(c.damaged));
    const std::wstring folder = out_.Wide(std::wstring(c.damaged) + L".out");
    CreateDirectoryW(folder.c_str(), nullptr);
    const auto entries = ziptest::Expected(c.sound);
    for (const auto& entry : entries) {
      const std::wstring disk = folder + L"\\" + entry.path;
      if (entry.folder) {
        CreateDirectoryW(disk.c_str(), nullptr);  // the manifest lists parents first
      } else {
        ASSERT_TRUE(testfs::WriteWholeFile(disk, "old"));
      }
    }
    bool damaged = false;
    EXPECT_EQ(UnpackArchive(Ansi(folder).c_str(), Ansi(ziptest::UpdateFixture(c.damaged)).c_str(), nullptr,
                            &damaged),
              kArchiveFailed);
    EXPECT_TRUE(damaged);
    EXPECT_EQ(ziptest::FilesUnder(folder), ExpectedFiles(entries));
    int kept = 0;
    for (const auto& entry : entries) {
      if (entry.folder) continue;
      const std::string now = testfs::ReadWholeFile(folder + L"\\" + entry.path);
      if (now == "old") {
        ++kept;
      } else {
        EXPECT_EQ(now, ziptest::ExpectedBytes(entry)) << Ansi(entry.path);
      }
    }
    EXPECT_GE(kept, 1);
  }
}

// A .bz2 patch: its one item, which has no name, written as "[Content]"
// with the bytes 7zz gives; a damaged one writes nothing.
TEST_F(ArchiveClient, UnpacksABzip2StreamAsItsContent) {
  const struct {
    const wchar_t* archive;
    int sizeCode;
    int unpackCode;
  } cases[] = {
      {L"stream.bz2", kArchiveOk, kArchiveOk},
      {L"streams.bz2", kArchiveOk, kArchiveOk},
      {L"crc.bz2", kArchiveItemWithoutSize, kArchiveFailed},  // no size: it never decodes whole
      {L"junk.bz2", kArchiveItemWithoutSize, kArchiveFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Ansi(c.archive));
    const std::string archive = Ansi(ziptest::Fixture(c.archive));
    const std::wstring folder = out_.Wide(std::wstring(c.archive) + L".out");
    CreateDirectoryW(folder.c_str(), nullptr);
    uint64_t total = 0;
    EXPECT_EQ(GetArchiveUnpackedSize(archive.c_str(), &total), c.sizeCode);
    EXPECT_EQ(UnpackArchive(Ansi(folder).c_str(), archive.c_str(), nullptr), c.unpackCode);
    if (c.unpackCode != kArchiveOk) {
      EXPECT_TRUE(ziptest::FilesUnder(folder).empty());
      continue;
    }
    const std::string expected = ziptest::ExpectedStreamBytes(c.archive);
    EXPECT_EQ(total, expected.size());
    EXPECT_EQ(ziptest::FilesUnder(folder), std::vector<std::wstring>{L"[Content]"});
    EXPECT_TRUE(testfs::ReadWholeFile(folder + L"\\[Content]") == expected);
  }
}

TEST_F(ArchiveClient, ReplacesAReadOnlyTarget) {
  const std::wstring target = out_.Wide(L"readme.txt");
  ASSERT_TRUE(testfs::WriteWholeFile(target, "old"));
  SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(UnpackArchive(out_.Narrow().c_str(), Ansi(ziptest::Fixture(L"attrs.7z")).c_str(), nullptr), kArchiveOk);
  std::string patchNotes;
  for (int i = 0; i < 50; ++i) patchNotes += "patch notes\r\n";
  EXPECT_EQ(testfs::ReadWholeFile(target), patchNotes);
}

TEST_F(ArchiveClient, FailsWhenATargetCannotBeReplaced) {
  const std::wstring target = out_.Wide(L"readme.txt");
  ASSERT_TRUE(testfs::WriteWholeFile(target, "old"));
  base::OwnedHandle held(CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(held.valid());
  bool damaged = true;
  EXPECT_EQ(UnpackArchive(out_.Narrow().c_str(), Ansi(ziptest::Fixture(L"attrs.7z")).c_str(), nullptr, &damaged),
            kArchiveFailed);
  EXPECT_FALSE(damaged);  // the archive is sound: writing failed
  held.Reset();
  EXPECT_EQ(testfs::ReadWholeFile(target), "old");
}

// A process ended during an extraction leaves an item's temporary beside its
// target; the next extraction there removes it, and only names it gives.
TEST_F(ArchiveClient, RemovesTheTemporariesAnInterruptedExtractionLeft) {
  CreateDirectoryW(out_.Wide(L"bin").c_str(), nullptr);
  const struct {
    const wchar_t* path;
    bool ours;
  } files[] = {{L"zr~16B.tmp", true},  {L"bin\\zr~a.tmp", true},   {L"ZR~FFFF.TMP", true},
               {L"zr~G.tmp", false},   {L"zr~12345.tmp", false}, {L"zr~.tmp", false},
               {L"zr~1.txt", false},   {L"xzr~1.tmp", false}};
  for (const auto& f : files) ASSERT_TRUE(testfs::WriteWholeFile(out_.Wide(f.path), "left"));
  EXPECT_EQ(UnpackArchive(out_.Narrow().c_str(), Ansi(ziptest::Fixture(L"attrs.7z")).c_str(), nullptr), kArchiveOk);
  for (const auto& f : files) EXPECT_EQ(testfs::Exists(out_.Wide(f.path)), !f.ours) << Ansi(f.path);
}

// Links planted at an item's folder in the output folder by another user:
// before the run, and swapped for a folder the extraction made, after its
// first item (the folder a) and between two files (a\\b\\c). The engine
// gives lzma2.7z's items in the order a, a\\b, a\\b\\c, empty.dat,
// a\\b\\c\\three.exe, a\\b\\two.txt, a\\one.bin, top.txt and reports the
// progress after each. The folder outside keeps its entries, bytes and
// attributes; the extraction fails or lands in real folders.
TEST_F(ArchiveClient, LinksPlantedAtAnItemFolderAreNotFollowed) {
  // Plants at the progress report after the given number of items.
  class Planter final : public ISevenZipCallback {
   public:
    Planter(std::wstring folder, std::wstring relative, std::wstring target, int afterItems)
        : folder_(std::move(folder)), relative_(std::move(relative)), target_(std::move(target)),
          afterItems_(afterItems) {}
    void SetTotal(uint64_t) override {}
    intptr_t SetCompleted(const uint64_t*) override {
      if (++items_ == afterItems_) {
        tried_ = true;
        testlinks::PlantFolderLinkBelow(folder_, relative_, target_);
      }
      return 0;
    }
    bool tried() const { return tried_; }

   private:
    std::wstring folder_, relative_, target_;
    int afterItems_;
    int items_ = 0;
    bool tried_ = false;
  };
  const struct {
    const char* what;
    const wchar_t* folder;  // under the output folder
    int afterItems;         // 0: planted before the run
  } kRows[] = {
      {"a planted before the run", L"a", 0},
      {"a swapped for a link after it was made", L"a", 1},
      {"a\\b\\c swapped for a link between two files", L"a\\b\\c", 4},
  };
  int n = 0;
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.what);
    const std::wstring folder = out_.Wide(L"row" + std::to_wstring(++n));
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    const testlinks::OutsideFolder outside(out_.Wide(L"outside" + std::to_wstring(n)));
    ASSERT_TRUE(outside.made());
    Planter planter(folder, row.folder, outside.path(), row.afterItems);
    if (row.afterItems == 0) {
      ASSERT_TRUE(testlinks::PlantFolderLinkBelow(folder, row.folder, outside.path()));
    }

    const int result = UnpackArchive(Ansi(folder).c_str(), Ansi(ziptest::UpdateFixture(L"lzma2.7z")).c_str(), &planter);

    EXPECT_TRUE(row.afterItems == 0 || planter.tried());
    EXPECT_TRUE(outside.Untouched()) << "written through the link";
    if (result == kArchiveOk) {
      EXPECT_TRUE(testfs::Exists(folder + L"\\a\\b\\c\\three.exe"));
      EXPECT_FALSE(testlinks::LinkStands(folder, L"a"));
      EXPECT_FALSE(testlinks::LinkStands(folder + L"\\a\\b", L"c"));
    }
    testlinks::RemoveLinksUnder(folder);
  }
}

TEST_F(ArchiveClient, ConvertsTheArchivePathWithTheAnsiCodePage) {
  const std::wstring folder = out_.Wide(L"Tarvek \u00fc");
  CreateDirectoryW(folder.c_str(), nullptr);
  ASSERT_TRUE(ziptest::CopyInto(ziptest::Fixture(L"attrs.7z"), folder + L"\\patch.7z"));
  const std::string archive = Ansi(folder + L"\\patch.7z");
  ASSERT_NE(archive.find('\xFC'), std::string::npos);
  uint64_t total = 0;
  EXPECT_EQ(GetArchiveUnpackedSize(archive.c_str(), &total), kArchiveOk);
  EXPECT_EQ(UnpackArchive(Ansi(folder).c_str(), archive.c_str(), nullptr), kArchiveOk);
  EXPECT_TRUE(testfs::Exists(folder + L"\\bin\\game.dat"));
}

TEST_F(ArchiveClient, MissingArgumentsGiveOne) {
  uint64_t total = 0;
  EXPECT_EQ(GetArchiveUnpackedSize(nullptr, &total), kArchiveMissingArgument);
  EXPECT_EQ(GetArchiveUnpackedSize("x.7z", nullptr), kArchiveMissingArgument);
  EXPECT_EQ(UnpackArchive(out_.Narrow().c_str(), nullptr, nullptr), kArchiveMissingArgument);
}

// Which engine library the client finds, from the launcher's folder only.
TEST(ArchiveClientEngine, LoadsTheEngineFromTheLauncherFolderOnly) {
  const std::wstring engine = ziptest::LauncherDir() + L"\\ZrCompress.dll";
  const struct {
    const char* name;
    const wchar_t* programFile;  // copied into the program folder under this name
    std::wstring source;
    const wchar_t* currentFolderFile;  // copied into the current folder under this name
    int expected;
  } cases[] = {
      {"ZrCompress.dll", L"ZrCompress.dll", engine, nullptr, kArchiveOk},
      {"only 7z.dll", L"7z.dll", engine, nullptr, kArchiveOk},
      {"neither", nullptr, L"", nullptr, kArchiveNoEngine},
      {"no CreateObject", L"ZrCompress.dll", base::NarrowToWide(testpeers::UnixToWinePath(NO_CREATE_OBJECT_DLL), CP_UTF8),
       nullptr, kArchiveNoHandler},
      {"only in the current folder", nullptr, engine, L"ZrCompress.dll", kArchiveNoEngine},
  };
  wchar_t previous[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, previous);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testfs::TempFolder program, current, out;
    if (c.programFile) {
      ASSERT_TRUE(ziptest::CopyInto(c.source, program.Wide(c.programFile)));
    }
    if (c.currentFolderFile) {
      ASSERT_TRUE(ziptest::CopyInto(c.source, current.Wide(c.currentFolderFile)));
    }
    ziptest::ProgramFolderScope scope(program.Wide());
    SetCurrentDirectoryW(current.Wide().c_str());
    uint64_t total = 0;
    const std::string archive = Ansi(ziptest::Fixture(L"attrs.7z"));
    EXPECT_EQ(GetArchiveUnpackedSize(archive.c_str(), &total), c.expected);
    EXPECT_EQ(UnpackArchive(out.Narrow().c_str(), archive.c_str(), nullptr), c.expected);
    SetCurrentDirectoryW(previous);
  }
}

// A caller may load and free the engine for every call, as the client does
// for each entry operation. Each unload gives back what the engine's thread
// runtime took: the thread-local storage slot (the process has about 1,088;
// the runtime aborts the process when none is left) and every handle (its
// record of each thread that called in, the events and semaphores of its
// locks); no thread of the engine outlives it; and the engine still unpacks
// on its threads afterwards.
TEST(ArchiveClientEngine, LoadedAndFreedOverAThousandTimesItStillUnpacks) {
  constexpr int kLoads = 1120;         // more than the process has slots
  constexpr int kUnpackEvery = 5;      // of the loads, one in so many unpacks (through the client)
  constexpr int kParallelEvery = 160;  // and one in so many decodes on several threads
  const std::wstring dll = ziptest::LauncherDir() + L"\\ZrCompress.dll";
  ASSERT_EQ(GetModuleHandleW(dll.c_str()), nullptr) << "the engine is held loaded";
  ziptest::ProgramFolderScope scope(ziptest::LauncherDir());
  testfs::TempFolder out;
  const std::wstring parallel = L"multiblock.7z";
  const std::string parallelPath = Ansi(ziptest::UpdateFixture(parallel));
  const std::string smallPath = Ansi(ziptest::Fixture(L"attrs.7z"));
  // A first round: what the process keeps whatever the engine does (the
  // system libraries it loads) is open before the count starts.
  ASSERT_EQ(UnpackArchive(out.Narrow().c_str(), parallelPath.c_str(), nullptr), kArchiveOk);
  const DWORD firstFree = testcounts::FirstFreeTlsSlot();
  ASSERT_NE(firstFree, TLS_OUT_OF_INDEXES);
  const uintptr_t firstHandle = testcounts::FreshHandleValue();
  const int threads = testcounts::ProcessThreads();
  for (int i = 1; i <= kLoads; ++i) {
    if (i % kUnpackEvery == 0) {
      const std::string& archive = i % kParallelEvery == 0 ? parallelPath : smallPath;
      ASSERT_EQ(UnpackArchive(out.Narrow().c_str(), archive.c_str(), nullptr), kArchiveOk) << "load " << i;
    } else {
      const HMODULE engine = LoadLibraryW(dll.c_str());
      ASSERT_NE(engine, nullptr) << "load " << i;
      FreeLibrary(engine);
    }
    // Checked at each turn, long before a leak would abort the process.
    ASSERT_EQ(testcounts::FirstFreeTlsSlot(), firstFree) << "a slot stays taken after load " << i;
  }
  EXPECT_EQ(testcounts::ProcessThreads(), threads) << "a thread of the engine outlives its unload";
  const uintptr_t lastHandle = testcounts::FreshHandleValue();
  EXPECT_LE(lastHandle, firstHandle) << "about " << (lastHandle - firstHandle) / 4 << " handles left open by "
                                     << kLoads << " loads";
  testfs::TempFolder again;
  ASSERT_EQ(UnpackArchive(again.Narrow().c_str(), parallelPath.c_str(), nullptr), kArchiveOk);
  EXPECT_EQ(ziptest::FilesUnder(again.Wide()), ExpectedFiles(ziptest::Expected(parallel)));
}

}  // namespace
