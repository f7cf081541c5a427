// Unpacking packages and the check list, and placing a package into the root.
#include "extract_place.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "alias_rows.h"
#include "archive/archive_extract.h"
#include "archive/kept_blocks.h"
#include "base/handles.h"
#include "base/text.h"
#include "fake_client.h"
#include "host_links.h"
#include "outside_folder.h"
#include "restart_registry_turn.h"
#include "swap_seams.h"
#include "temp_folder.h"

namespace {

std::string Fixture(const std::string& name) { return std::string(RESDOWN_FIXTURE_DIR) + "/" + name; }

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Every file and folder under folder, relative, '\' separated, sorted by the walk.
void ListTree(const std::string& folder, const std::string& prefix, std::vector<std::string>& out) {
  WIN32_FIND_DATAA entry;
  HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const std::string name = entry.cFileName;
    if (name == "." || name == "..") continue;
    out.push_back(prefix + name);
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ListTree(folder + "\\" + name, prefix + name + "\\", out);
  } while (FindNextFileA(find, &entry));
  FindClose(find);
}

std::vector<std::string> Tree(const std::string& folder) {
  std::vector<std::string> out;
  ListTree(folder, "", out);
  std::sort(out.begin(), out.end());
  return out;
}


TEST(PackageExtraction, Table) {
  struct ExtractCase {
    const char* what;
    const char* archive;
    int result;
    std::vector<std::string> tree;  // what the destination holds afterwards
  };
  const std::vector<ExtractCase> cases = {
      {"a missing archive", "missing.7z", 0, {}},
      {"nested folders", "lzma2.7z", 1,
       {"a", "a\\b", "a\\b\\c", "a\\b\\c\\three.exe", "a\\b\\two.txt", "a\\one.bin", "empty.dat", "top.txt"}},
      {"BCJ2", "bcj2.7z", 1,
       {"a", "a\\b", "a\\b\\c", "a\\b\\c\\three.exe", "a\\b\\two.txt", "a\\one.bin", "empty.dat", "top.txt"}},
      {"folders only: nothing written", "folders.7z", 1, {}},
      {"a corrupt archive: what was written before stays", "flipped.7z", -1, {"empty.dat"}},
      {"an item that leaves the folder: nothing written", "dotdot.7z", -1, {}},
  };
  for (const ExtractCase& c : cases) {
    SCOPED_TRACE(c.what);
    testfs::TempFolder dest;
    resdown_test::RecordingHost host;
    EXPECT_EQ(c.result, resdown::Extract7zArchive(Fixture(c.archive), dest.Narrow() + "\\", host));
    EXPECT_EQ(c.tree, Tree(dest.Narrow()));
    const std::vector<std::string> debug = host.Debug();
    if (c.result == 1) {
      ASSERT_EQ(2u, debug.size());
      EXPECT_EQ(Fixture(c.archive), debug[0]);
      EXPECT_EQ(" extract success\n", debug[1]);
    } else if (std::string(c.archive) == "flipped.7z") {
      // The memory report: nine texts in order.
      const char* const starts[] = {"There is  ", "There are ", "There are ", "There are ", "There are ",
                                    "There are ", "There are ", "There are ", "****Extract 7Z File fail *** Alloc memory "};
      const char* const ends[] = {" percent of memory in use.\n", " total KB of physical memory.\n",
                                  " free  KB of physical memory.\n", " total KB of paging file.\n",
                                  " free  KB of paging file.\n", " total KB of virtual memory.\n",
                                  " free  KB of virtual memory.\n", " free  KB of extended memory.\n", " KB"};
      ASSERT_EQ(9u, debug.size());
      for (size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(0u, debug[i].find(starts[i])) << debug[i];
        EXPECT_EQ(debug[i].size() - std::strlen(ends[i]), debug[i].rfind(ends[i])) << debug[i];
        if (i < 8) {
          EXPECT_GE(debug[i].size(), std::strlen(starts[i]) + 7 + std::strlen(ends[i])) << debug[i];
        }
      }
    } else {
      EXPECT_TRUE(debug.empty());
    }
  }
}

class Placement : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CreateDirectoryA(root_.Narrow("Download").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(root_.Narrow("Download\\0").c_str(), nullptr));
  }
  void Stage(const char* fixture, const std::string& name) {
    ASSERT_TRUE(CopyFileA(Fixture(fixture).c_str(), root_.Narrow("Download\\0\\" + name).c_str(), FALSE));
  }
  bool Place(const std::string& name, int id) { return resdown::ExtractAndPlace(name, id, root_.Narrow(), host_); }

  testfs::TempFolder root_;
  resdown_test::RecordingHost host_;
};

TEST_F(Placement, PackageTreeLandsInTheRoot) {
  Stage("lzma2.7z", "7-p.7z");
  ASSERT_TRUE(Place("p.7z", 7));
  EXPECT_TRUE(Exists(root_.Narrow("a\\b\\c\\three.exe")));
  EXPECT_TRUE(Exists(root_.Narrow("top.txt")));
  // The move leaves the emptied folders; the next unpack empties them.
  EXPECT_EQ((std::vector<std::string>{"a", "a\\b", "a\\b\\c"}), Tree(root_.Narrow("Download\\tmp")));
}

TEST_F(Placement, MissingArchiveMovesNothing) {
  EXPECT_FALSE(Place("p.7z", 7));
  EXPECT_FALSE(resdown::ExtractAndPlace("p.7z", 7, "", host_));
  EXPECT_EQ((std::vector<std::string>{"Download", "Download\\0", "Download\\tmp"}), Tree(root_.Narrow()));
}

// Leftovers in the unpack folder are not placed with the next package.
TEST_F(Placement, UnpackFolderIsEmptiedFirst) {
  ASSERT_TRUE(CreateDirectoryA(root_.Narrow("Download\\tmp").c_str(), nullptr));
  ASSERT_TRUE(testfs::WriteWholeFile(root_.Wide(L"Download\\tmp\\stale.dll"), "old"));
  Stage("folders.7z", "1-f.7z");
  ASSERT_TRUE(Place("f.7z", 1));
  EXPECT_FALSE(Exists(root_.Narrow("stale.dll")));
}

// A damaged archive (a flipped byte, a file cut short) is deleted: the list
// download would take a file of the expected length as complete and never
// fetch it again. Nothing else deletes one: a sound archive that fails
// otherwise (an encrypted header, a method the reader lacks, a name the ANSI
// code page cannot hold) would fail again fetched again, and a reader short
// of memory has found no damage (not unpacked now), so it stays.
TEST_F(Placement, OnlyADamagedArchiveIsDeleted) {
  const struct {
    const char* what;
    const char* fixture;
    bool cut;       // its first half only
    bool starved;   // the reader's block memory refused
    bool deleted;
  } kRows[] = {
      {"a flipped byte", "flipped.7z", false, false, true},
      {"cut short", "lzma2.7z", true, false, true},
      {"an encrypted header", "header_encrypted.7z", false, false, false},
      {"a method the reader lacks", "deflate.7z", false, false, false},
      {"a name without an ANSI form", "wide_name.7z", false, false, false},
      {"the reader short of memory", "lzma.7z", false, true, false},
      {"the reader short of memory, BCJ2", "bcj2.7z", false, true, false},
  };
  int id = 0;
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.what);
    const std::string name = std::to_string(++id) + "-bad.7z";
    Stage(row.fixture, name);
    const std::wstring archive = root_.Wide(L"Download\\0\\" + base::NarrowToWide(name, CP_ACP));
    if (row.cut) {
      const std::string bytes = testfs::ReadWholeFile(archive);
      ASSERT_TRUE(testfs::WriteWholeFile(archive, bytes.substr(0, bytes.size() / 2)));
    }
    if (row.starved) archive::SetBlockLimitForTest(0);
    EXPECT_FALSE(Place("bad.7z", id));
    archive::SetBlockLimitForTest(SIZE_MAX);
    EXPECT_EQ(!row.deleted, testfs::Exists(archive));
    EXPECT_FALSE(Exists(root_.Narrow("plain.txt")));  // wide_name.7z's other item
  }
}

// One bad item name fails the package before anything is written: nothing
// leaves the unpack folder, the good item is not placed either.
TEST_F(Placement, ItemLeavingTheUnpackFolderFailsThePackage) {
  Stage("dotdot.7z", "3-evil.7z");
  EXPECT_FALSE(Place("evil.7z", 3));
  EXPECT_FALSE(Exists(root_.Narrow("Download\\evil.txt")));
  EXPECT_FALSE(Exists(root_.Narrow("evil.txt")));
  EXPECT_FALSE(Exists(root_.Narrow("good.txt")));
}

// A target in use still counts as placed, so the package is not fetched
// again: open with delete sharing it is moved aside and deleted; open
// without it, the new file waits beside it, where emptying the unpack folder
// for the next package cannot reach it, until a placement runs with the
// target free and puts it in place first. Nothing is left to the restart.
TEST_F(Placement, LockedTargetCountsAsPlaced) {
  const struct {
    const char* what;
    DWORD share;
    const char* inPlace;  // top.txt's content while the old one is still open
    const char* waiting;  // top.txt.waiting's content then; null: none
  } kRows[] = {
      {"open with delete sharing", FILE_SHARE_READ | FILE_SHARE_DELETE, "top level file\r\n", nullptr},
      {"open without delete sharing", FILE_SHARE_READ, "old", "top level file\r\n"},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.what);
    testsupport::RestartRegistryTurn turn;
    ASSERT_TRUE(testfs::WriteWholeFile(root_.Wide(L"top.txt"), "old"));
    base::OwnedHandle held(CreateFileA(root_.Narrow("top.txt").c_str(), GENERIC_READ, row.share, nullptr,
                                       OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held.valid());
    Stage("lzma2.7z", "7-p.7z");
    EXPECT_TRUE(Place("p.7z", 7));
    Stage("folders.7z", "1-f.7z");
    EXPECT_TRUE(Place("f.7z", 1));  // empties the unpack folder first
    held.Close();
    EXPECT_EQ(row.inPlace, testfs::ReadWholeFile(root_.Wide(L"top.txt")));
    EXPECT_EQ(row.waiting != nullptr, Exists(root_.Narrow("top.txt.waiting")));
    if (row.waiting != nullptr) {
      EXPECT_EQ(row.waiting, testfs::ReadWholeFile(root_.Wide(L"top.txt.waiting")));
    }
    EXPECT_FALSE(Exists(root_.Narrow("top.txt.del")));
    EXPECT_TRUE(Exists(root_.Narrow("a\\b\\c\\three.exe")));
    // The next placement, the target free, finishes it first.
    Stage("folders.7z", "1-f.7z");
    EXPECT_TRUE(Place("f.7z", 1));
    EXPECT_EQ("top level file\r\n", testfs::ReadWholeFile(root_.Wide(L"top.txt")));
    EXPECT_FALSE(Exists(root_.Narrow("top.txt.waiting")));
  }
}

// Everything under the root outside Download: each folder with "", each
// file with its bytes.
std::map<std::string, std::string> RootContent(const std::string& root) {
  std::map<std::string, std::string> content;
  for (const std::string& item : Tree(root)) {
    if (item == "Download" || item.compare(0, 9, "Download\\") == 0) continue;
    const std::string path = root + "\\" + item;
    const bool folder = (GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY) != 0;
    content[item] = folder ? "" : testfs::ReadWholeFile(base::NarrowToWide(path, CP_ACP));
  }
  return content;
}

// lzma2.7z (top.txt, a\one.bin, a\b\...) over a root that has a folder where
// the archive has a file, or a file where it has a folder: the move would
// place the rest around the refused item. Nothing of the package is placed,
// the root keeps what it had, and the sound archive stays for the next try.
TEST_F(Placement, ATreeThatDoesNotFitPlacesNothing) {
  const struct {
    const char* what;
    void (*arrange)(testfs::TempFolder& root);
  } kRows[] = {
      {"a folder where the archive has a file",
       [](testfs::TempFolder& root) {
         ASSERT_TRUE(CreateDirectoryA(root.Narrow("top.txt").c_str(), nullptr));
         ASSERT_TRUE(testfs::WriteWholeFile(root.Wide(L"top.txt\\mine.dat"), "mine"));
       }},
      {"a file where the archive has a folder",
       [](testfs::TempFolder& root) { ASSERT_TRUE(testfs::WriteWholeFile(root.Wide(L"a"), "mine")); }},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.what);
    testfs::TempFolder root;
    ASSERT_TRUE(CreateDirectoryA(root.Narrow("Download").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(root.Narrow("Download\\0").c_str(), nullptr));
    row.arrange(root);
    const std::string archive = root.Narrow("Download\\0\\7-p.7z");
    ASSERT_TRUE(CopyFileA(Fixture("lzma2.7z").c_str(), archive.c_str(), FALSE));
    const auto before = RootContent(root.Narrow());

    EXPECT_FALSE(resdown::ExtractAndPlace("p.7z", 7, root.Narrow(), host_));
    EXPECT_EQ(before, RootContent(root.Narrow()));
    EXPECT_TRUE(Exists(archive));
  }
}

// A package naming an entry of the root by its short name: nothing of it is
// placed, the root keeps every entry and byte, and the sound archive stays.
// Where the entry comes with the package (its long-named item after the
// short-named one), the two would be one entry of the root: the package is
// placed whole (both items) or not at all.
TEST_F(Placement, AnItemNamedByAnotherNameOfAnEntryPlacesNothing) {
  for (const testalias::AliasRow& row : testalias::kAliasRows) {
    if (row.where == testalias::LongEntryIn::kOtherPackage) continue;  // one package per placement
    SCOPED_TRACE(row.what);
    testfs::TempFolder root;
    ASSERT_TRUE(CreateDirectoryA(root.Narrow("Download").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(root.Narrow("Download\\0").c_str(), nullptr));
    testfs::TempFolder scratch;
    const std::wstring shortName = testalias::ShortNameForRow(row, root.Wide(), scratch.Wide(L"s"));
    ASSERT_FALSE(shortName.empty()) << "the volume makes no 8.3 names";
    const std::wstring archive = root.Wide(L"Download\\0\\7-p.7z");
    ASSERT_TRUE(testalias::StageAliasArchive(row, base::NarrowToWide(Fixture(base::WideToNarrow(row.fixture, CP_ACP)),
                                                                     CP_ACP),
                                             shortName, archive));
    const auto before = RootContent(root.Narrow());

    if (resdown::ExtractAndPlace("p.7z", 7, root.Narrow(), host_)) {
      EXPECT_EQ(row.where, testalias::LongEntryIn::kSameArchive) << "placed over an entry reached by another name";
      const auto after = RootContent(root.Narrow());
      const std::wstring longItem = row.folder ? std::wstring(row.longEntry) + L"\\a.txt" : row.longEntry;
      const std::wstring shortItem = row.folder ? shortName + L"\\new.txt" : shortName;
      for (const std::wstring& item : {longItem, shortItem, std::wstring(L"ok.txt")}) {
        EXPECT_EQ(after.count(base::WideToNarrow(item, CP_ACP)), 1u) << "not placed whole";
      }
      continue;
    }
    EXPECT_EQ(before, RootContent(root.Narrow())) << "placed in part";
    EXPECT_TRUE(testfs::Exists(archive));
  }
}

// A package with items below Download (another package's pending archive,
// a file in the unpack folder itself) would write into osprel's own work:
// nothing of it is placed, it reports failure, and the archive stays.
TEST_F(Placement, APackageReachingTheDownloadsPlacesNothing) {
  const struct {
    const char* fixture;
    const wchar_t* reached;  // below the root, where the item would land
  } kRows[] = {
      {"work_download.7z", L"Download\\0\\2-other.7z"},
      {"work_tmp.7z", L"Download\\tmp\\x.txt"},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.fixture);
    testfs::TempFolder root;
    ASSERT_TRUE(CreateDirectoryA(root.Narrow("Download").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(root.Narrow("Download\\0").c_str(), nullptr));
    const std::string archive = root.Narrow("Download\\0\\7-p.7z");
    ASSERT_TRUE(CopyFileA(Fixture(row.fixture).c_str(), archive.c_str(), FALSE));
    const auto before = RootContent(root.Narrow());

    EXPECT_FALSE(resdown::ExtractAndPlace("p.7z", 7, root.Narrow(), host_));
    EXPECT_EQ(before, RootContent(root.Narrow()));
    EXPECT_TRUE(Exists(archive));
    EXPECT_FALSE(testfs::Exists(root.Wide(row.reached)));
  }
}

// A folder link in Download\tmp, and Download\tmp itself a link: emptying the
// unpack folder removes links and never walks into them, and nothing is
// unpacked through one; what a link points to keeps everything in it.
TEST_F(Placement, LinksInTheUnpackFolderAreNotFollowed) {
  const struct {
    const char* what;
    const wchar_t* linkFolder;  // under the root
    const wchar_t* linkName;
    const wchar_t* up;          // from the link's folder to the temp folder
  } kRows[] = {
      {"a folder link in Download\\tmp", L"Download\\tmp", L"linked", L"../../../"},
      {"Download\\tmp itself a link", L"Download", L"tmp", L"../../"},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.what);
    testfs::TempFolder victim;  // beside the root in the temp folder
    ASSERT_TRUE(testfs::WriteWholeFile(victim.Wide(L"keep.txt"), "keep"));
    CreateDirectoryW(root_.Wide(L"Download\\tmp").c_str(), nullptr);
    if (std::wstring(row.linkName) == L"tmp") RemoveDirectoryW(root_.Wide(L"Download\\tmp").c_str());
    const std::wstring linkFolder = root_.Wide(row.linkFolder);
    const std::wstring victimName = victim.Wide().substr(victim.Wide().find_last_of(L'\\') + 1);
    ASSERT_TRUE(testlinks::MakeFolderLink(linkFolder, row.linkName, row.up + victimName));
    Stage("folders.7z", "1-f.7z");

    Place("f.7z", 1);

    EXPECT_EQ(std::vector<std::wstring>{L"keep.txt"}, testfs::Entries(victim.Wide()));
    EXPECT_EQ("keep", testfs::ReadWholeFile(victim.Wide(L"keep.txt")));
    testlinks::RemoveLink(linkFolder, row.linkName);  // also one wine only hid
  }
}

// Links planted at an item's folder in the unpack folder by another user:
// before the run (the emptying removes it), as the unpack folder is entered
// (before the first item) and between two items, the folder not made yet or
// made and then swapped for a link. lzma2.7z holds empty.dat, then
// a\b\c\three.exe, a\b\two.txt, a\one.bin and top.txt. The folder
// outside keeps its entries, bytes and attributes; the package fails or
// lands in real folders of the root.
TEST_F(Placement, LinksPlantedAtAnItemFolderAreNotFollowed) {
  struct Plant {
    const wchar_t* folder;       // under the unpack folder: the item folder made a link
    const char16_t* beforeItem;  // planted before this item is decoded; null: before the run
    std::wstring target;         // the outside folder
    bool tried = false;
  };
  const struct {
    const char* what;
    const wchar_t* folder;
    const char16_t* beforeItem;
  } kRows[] = {
      {"a planted before the run", L"a", nullptr},
      {"a as the unpack folder is entered", L"a", u"empty.dat"},
      {"a between two items", L"a", u"a/b/c/three.exe"},
      {"a\\b swapped for a link between two items", L"a\\b", u"a/b/two.txt"},
  };
  int n = 0;
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.what);
    const std::wstring root = root_.Wide(L"row" + std::to_wstring(++n));
    ASSERT_TRUE(CreateDirectoryW(root.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((root + L"\\Download").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((root + L"\\Download\\0").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((root + L"\\Download\\tmp").c_str(), nullptr));
    const std::string root8 = root_.Narrow("row" + std::to_string(n));
    ASSERT_TRUE(CopyFileA(Fixture("lzma2.7z").c_str(), (root8 + "\\Download\\0\\7-p.7z").c_str(), FALSE));
    const testlinks::OutsideFolder outside(root_.Wide(L"outside" + std::to_wstring(n)));
    ASSERT_TRUE(outside.made());
    Plant plant{row.folder, row.beforeItem, outside.path()};
    if (row.beforeItem == nullptr) {
      ASSERT_TRUE(testlinks::PlantFolderLinkBelow(root + L"\\Download\\tmp", row.folder, outside.path()));
      plant.tried = true;
    }
    SetExtractSeamForTest(
        [](void* context, const std::wstring& folder, std::u16string_view item) {
          auto* p = static_cast<Plant*>(context);
          if (p->tried || p->beforeItem == nullptr || item != p->beforeItem) return;
          p->tried = true;
          testlinks::PlantFolderLinkBelow(folder.substr(0, folder.size() - 1), p->folder, p->target);  // the folder without its backslash
        },
        &plant);
    const bool placed = resdown::ExtractAndPlace("p.7z", 7, root8, host_);
    SetExtractSeamForTest(nullptr, nullptr);

    EXPECT_TRUE(plant.tried);
    EXPECT_TRUE(outside.Untouched()) << "written through the link";
    if (placed) {
      EXPECT_TRUE(Exists(root8 + "\\a\\b\\c\\three.exe"));
      EXPECT_FALSE(testlinks::LinkStands(root, L"a"));
      EXPECT_FALSE(testlinks::LinkStands(root + L"\\a", L"b"));
    }
    testlinks::RemoveLinksUnder(root);
  }
}

// Download\\tmp renamed from this machine at each moment of its use and a
// link to an outside folder put in its place: the rename is refused (the
// folder is held until the package is placed) and the package is placed;
// the outside folder keeps its entries, bytes and attributes. The folder is
// entered (made when missing) just before the first item, so that moment is
// also the one just after it is made.
TEST_F(Placement, TheUnpackFolderIsNeverSwappedFromOutside) {
  using testlinks::SwapMoment;
  const struct {
    const char* what;
    SwapMoment moment;
  } kRows[] = {
      {"before the first item", SwapMoment::kBeforeFirstItem},
      {"before the fit check", SwapMoment::kBeforeFitCheck},
      {"before the move", SwapMoment::kBeforeMove},
  };
  int n = 0;
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.what);
    const std::wstring root = root_.Wide(L"row" + std::to_wstring(++n));
    const std::string root8 = root_.Narrow("row" + std::to_string(n));
    ASSERT_TRUE(CreateDirectoryW(root.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((root + L"\\Download").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((root + L"\\Download\\0").c_str(), nullptr));
    ASSERT_TRUE(CopyFileA(Fixture("lzma2.7z").c_str(), (root8 + "\\Download\\0\\7-p.7z").c_str(), FALSE));
    const testlinks::OutsideFolder outside(root_.Wide(L"outside" + std::to_wstring(n)));
    ASSERT_TRUE(outside.made());
    testlinks::SwapAt swapAt{row.moment, {root + L"\\Download", L"tmp", outside.path()}};
    bool placed = false;
    {
      const testlinks::ExtractSwapSeam extractSeam(swapAt);
      const testlinks::DownloadSwapSeams seams(swapAt);
      placed = resdown::ExtractAndPlace("p.7z", 7, root8, host_);
    }

    if (testlinks::ExpectSwapRefused(swapAt, placed, outside)) {
      EXPECT_TRUE(Exists(root8 + "\\a\\b\\c\\three.exe"));
    }
    testlinks::RemoveLinksUnder(root);
  }
}

}  // namespace
