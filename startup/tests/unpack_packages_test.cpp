// play's unpack step on an install folder that another user of the machine
// may write to: a link planted in Download\tmp is removed, never followed.
#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "alias_rows.h"
#include "archive/archive_extract.h"
#include "base/write_folder.h"
#include "host_links.h"
#include "outside_folder.h"
#include "peers.h"
#include "play_test_support.h"
#include "swap_seams.h"
#include "startup/play_engine.h"
#include "startup/play_state.h"
#include "temp_folder.h"
#include "test_support.h"

namespace {

using starttest::PathExists;
using starttest::ReadFileBytes;
using starttest::TempFolder;
using starttest::WriteFileBytes;

// A folder link in Download\tmp, Download\tmp itself a link, and Download a
// link: the unpack step empties the folder before it unpacks, and what a
// link points to (a folder outside the install, with a tmp of its own)
// keeps everything in it.
TEST(UnpackPackages, LinksInTheUnpackFolderAreNotFollowed) {
  const struct {
    const char* what;
    const wchar_t* linkFolder;  // under the install folder
    const wchar_t* linkName;
    const wchar_t* target;      // relative to the link's folder
  } kRows[] = {
      {"a folder link in Download\\tmp", L"Download\\tmp", L"linked", L"../../../victim"},
      {"Download\\tmp itself a link", L"Download", L"tmp", L"../../victim"},
      {"Download a link", L"", L"Download", L"../victim"},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.what);
    TempFolder temp;
    const std::wstring install = temp / L"install";
    WriteFileBytes(temp / L"victim\\keep.txt", "keep");
    WriteFileBytes(temp / L"victim\\sub\\deep.txt", "deep");
    WriteFileBytes(temp / L"victim\\tmp\\precious.txt", "precious");
    WriteFileBytes(install + L"\\Download\\tmp\\stale.txt", "stale");
    const std::wstring linkFolder = *row.linkFolder ? install + L"\\" + row.linkFolder : install;
    if (std::wstring(row.linkName) == L"tmp") {
      DeleteFileW((install + L"\\Download\\tmp\\stale.txt").c_str());
      RemoveDirectoryW((install + L"\\Download\\tmp").c_str());
    }
    if (std::wstring(row.linkName) == L"Download") testfs::RemoveTree(install + L"\\Download");
    ASSERT_TRUE(testlinks::MakeFolderLink(linkFolder, row.linkName, row.target));

    UpdatePlan.clear();
    UnpackPackages(install, nullptr, 0);

    EXPECT_EQ(std::vector<std::wstring>({L"keep.txt", L"sub", L"tmp"}), testfs::Entries(temp / L"victim"));
    EXPECT_EQ(std::vector<std::wstring>({L"precious.txt"}), testfs::Entries(temp / L"victim\\tmp"));
    EXPECT_EQ("keep", ReadFileBytes(temp / L"victim\\keep.txt"));
    EXPECT_EQ("deep", ReadFileBytes(temp / L"victim\\sub\\deep.txt"));
    EXPECT_EQ("precious", ReadFileBytes(temp / L"victim\\tmp\\precious.txt"));
    EXPECT_FALSE(PathExists(install + L"\\Download\\tmp\\stale.txt"));
    testlinks::RemoveLink(linkFolder, row.linkName);  // also one wine only hid
  }
}

// Download\0 made a link to an outside folder after the download, holding a
// package of the plan's name there: nothing behind the link is unpacked
// and then deleted as if it were the download.
TEST(UnpackPackages, APackageFolderSwappedForALinkIsNeitherUnpackedNorEmptied) {
  TempFolder temp;
  const std::wstring install = temp / L"install";
  WriteFileBytes(temp / L"victim\\1-core.7z", ReadFileBytes(starttest::FixturePath(L"checkalllist.7z")));
  WriteFileBytes(install + L"\\Download\\tmp\\stale.txt", "stale");
  ASSERT_TRUE(testlinks::MakeFolderLink(install + L"\\Download", L"0", L"../../victim"));

  UpdatePlan = {L"1\\core.7z"};
  EXPECT_FALSE(UnpackPackages(install, nullptr, 0));
  UpdatePlan.clear();

  testlinks::RemoveLink(install + L"\\Download", L"0");
  EXPECT_EQ(std::vector<std::wstring>({L"1-core.7z"}), testfs::Entries(temp / L"victim"));
}

// Links planted in a package's fresh unpack folder (Download\\tmp\\unpack-0)
// by another user while play unpacks: at an item's folder as the unpack
// folder appears (before its first item) and between two items, the folder
// not made yet or made and then swapped for a link. core.7z holds
// bin\\core.dll, then data\\map.dat. The folder outside keeps its entries,
// bytes and attributes; the package is refused or placed into real folders.
TEST(UnpackPackages, LinksPlantedInAFreshUnpackFolderAreNotFollowed) {
  struct Plant {
    const wchar_t* folder;     // the item folder made a link, under the unpack folder
    const char16_t* beforeItem;  // planted before this item is decoded
    std::wstring target;       // the outside folder
    bool tried = false;
  };
  const struct {
    const char* what;
    const wchar_t* folder;
    const char16_t* beforeItem;  // null: planted before the run
  } kRows[] = {
      {"data planted before the run", L"data", nullptr},
      {"data as the unpack folder appears", L"data", u"bin/core.dll"},
      {"bin as the unpack folder appears", L"bin", u"bin/core.dll"},
      {"data between two items", L"data", u"data/map.dat"},
      {"bin swapped for a link between two items", L"bin", u"data/map.dat"},
  };
  CheckServerSettings.statUrl = starttest::Wide(testpeers::BaseUrl("CLOSED_PORT"));
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.what);
    TempFolder temp;
    const std::wstring install = temp / L"install";
    const testlinks::OutsideFolder outside(temp / L"outside");
    ASSERT_TRUE(outside.made());
    WriteFileBytes(install + L"\\Download\\0\\1-core.7z", ReadFileBytes(playtest::PlaySetPath(L"server\\1\\core.7z")));
    Plant plant{row.folder, row.beforeItem, outside.path()};
    if (row.beforeItem == nullptr) {
      const std::wstring unpack = install + L"\\Download\\tmp\\unpack-0";
      WriteFileBytes(unpack + L"\\stale.txt", "stale");
      ASSERT_TRUE(testlinks::MakeFolderLink(unpack, row.folder, testlinks::RelativeTarget(unpack, outside.path())));
      plant.tried = true;
    }
    SetExtractSeamForTest(
        [](void* context, const std::wstring& folder, std::u16string_view item) {
          auto* p = static_cast<Plant*>(context);
          if (p->tried || p->beforeItem == nullptr || item != p->beforeItem) return;
          p->tried = true;
          const std::wstring unpack = folder.substr(0, folder.size() - 1);  // without its backslash
          testlinks::SwapInFolderLink(unpack, p->folder, testlinks::RelativeTarget(unpack, p->target));
        },
        &plant);
    UpdatePlan = {L"1\\core.7z"};
    const bool placed = UnpackPackages(install, nullptr, 0);
    SetExtractSeamForTest(nullptr, nullptr);
    UpdatePlan.clear();

    EXPECT_TRUE(plant.tried);
    EXPECT_TRUE(outside.Untouched()) << "written through the link";
    if (placed && PathExists(install + L"\\bin\\core.dll")) {
      EXPECT_FALSE(testlinks::LinkStands(install, L"bin"));
      EXPECT_FALSE(testlinks::LinkStands(install, L"data"));
    }
    testlinks::RemoveLinksUnder(install);
  }
  CheckServerSettings.statUrl.clear();
}

// Each folder play makes for the unpack (the package's unpack-0, the merge
// folder placed), renamed from this machine at each moment of its use and a
// link to an outside folder put in its place: the rename is refused (the
// folder is held from its making to its last use) and the update completes;
// the outside folder keeps its entries, bytes and attributes.
TEST(UnpackPackages, AFolderOfTheUnpackIsNeverSwappedFromOutside) {
  using testlinks::SwapMoment;
  const struct {
    const char* what;
    const wchar_t* folder;
    SwapMoment moment;
  } kRows[] = {
      {"unpack-0 just made", L"unpack-0", SwapMoment::kJustMade},
      {"unpack-0 before the first item", L"unpack-0", SwapMoment::kBeforeFirstItem},
      {"unpack-0 before the fit check", L"unpack-0", SwapMoment::kBeforeFitCheck},
      {"unpack-0 before the merge", L"unpack-0", SwapMoment::kBeforeMove},
      {"placed just made", L"placed", SwapMoment::kJustMade},
      {"placed before the first item", L"placed", SwapMoment::kBeforeFirstItem},
      {"placed before the fit check", L"placed", SwapMoment::kBeforeFitCheck},
      {"placed before its move", L"placed", SwapMoment::kBeforeMove},
  };
  CheckServerSettings.statUrl = starttest::Wide(testpeers::BaseUrl("CLOSED_PORT"));
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.what);
    TempFolder temp;
    const std::wstring install = temp / L"install";
    const testlinks::OutsideFolder outside(temp / L"outside");
    ASSERT_TRUE(outside.made());
    WriteFileBytes(install + L"\\Download\\0\\1-core.7z", ReadFileBytes(playtest::PlaySetPath(L"server\\1\\core.7z")));
    testlinks::SwapAt swapAt{row.moment, {install + L"\\Download\\tmp", row.folder, outside.path()}};
    // placed moves last, into the install's folders (none below tmp).
    if (swapAt.swap.name == L"placed") {
      swapAt.takesMove = [](const std::wstring& into) { return into.find(L"\\Download\\tmp\\") == std::wstring::npos; };
    }
    base::SetFolderMadeSeamForTest(
        [](void* context, const std::wstring& folder) {
          auto* s = static_cast<testlinks::SwapAt*>(context);
          if (folder == s->swap.parent + L"\\" + s->swap.name) s->At(SwapMoment::kJustMade);
        },
        &swapAt);
    bool updated = false;
    {
      const testlinks::ExtractSwapSeam extractSeam(swapAt);
      const testlinks::DownloadSwapSeams seams(swapAt);
      UpdatePlan = {L"1\\core.7z"};
      updated = UnpackPackages(install, nullptr, 0);
    }
    base::SetFolderMadeSeamForTest(nullptr, nullptr);
    UpdatePlan.clear();

    if (testlinks::ExpectSwapRefused(swapAt, updated, outside)) {
      EXPECT_TRUE(PathExists(install + L"\\bin\\core.dll"));
    }
    testlinks::RemoveLinksUnder(install);
  }
  CheckServerSettings.statUrl.clear();
}

// Every file of the install outside Download with its bytes.
std::map<std::wstring, std::string> InstallFiles(const std::wstring& install) {
  std::map<std::wstring, std::string> files;
  for (const std::wstring& file : starttest::ListFiles(install)) {
    if (file.compare(0, 9, L"Download\\") != 0) files[file] = ReadFileBytes(install + L"\\" + file);
  }
  return files;
}

// core.7z (bin\core.dll, data\map.dat) over an install that has a file where
// the package has a folder, or a folder where it has a file: the move would
// place the rest around the refused item. Nothing of the package is placed,
// and the step fails, as for any package that cannot be placed.
TEST(UnpackPackages, ATreeThatCannotBePlacedWholeLeavesTheInstallAsItWas) {
  const struct {
    const char* what;
    void (*arrange)(const std::wstring& install);
  } kRows[] = {
      {"a file where the package has a folder",
       [](const std::wstring& install) {
         WriteFileBytes(install + L"\\bin\\core.dll", "old core");
         WriteFileBytes(install + L"\\data", "old data file");
       }},
      {"a folder where the package has a file",
       [](const std::wstring& install) { WriteFileBytes(install + L"\\bin\\core.dll\\keep.txt", "keep"); }},
  };
  // The unpack reports go to a port where nothing listens.
  CheckServerSettings.statUrl = starttest::Wide(testpeers::BaseUrl("CLOSED_PORT"));
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.what);
    TempFolder temp;
    const std::wstring install = temp / L"install";
    row.arrange(install);
    WriteFileBytes(install + L"\\Download\\0\\1-core.7z", ReadFileBytes(playtest::PlaySetPath(L"server\\1\\core.7z")));
    const auto before = InstallFiles(install);
    UpdatePlan = {L"1\\core.7z"};

    EXPECT_FALSE(UnpackPackages(install, nullptr, 0));
    EXPECT_EQ(before, InstallFiles(install));
  }
  UpdatePlan.clear();
  CheckServerSettings.statUrl.clear();
}

// A package naming an entry of the install by its short name: the item
// would replace that entry, or be moved around it, in its stead. The package
// is left out whole and keeps its archive, the install keeps every entry and
// byte, and a second run does the same. Where the entry comes with the
// update (after the short-named item in the same package, or in the next
// package of the plan), the two would be one entry of the install: the
// update is placed whole (both items) or refused, the same way on every
// run, never placed in part.
TEST(UnpackPackages, AnItemNamedByAnotherNameOfAnEntryLeavesItsPackageOut) {
  CheckServerSettings.statUrl = starttest::Wide(testpeers::BaseUrl("CLOSED_PORT"));
  for (const testalias::AliasRow& row : testalias::kAliasRows) {
    SCOPED_TRACE(row.what);
    TempFolder temp;
    const std::wstring install = temp / L"install";
    const std::wstring archive = install + L"\\Download\\0\\1-alias.7z";
    WriteFileBytes(archive, "");  // the folders on the way
    const std::wstring shortName = testalias::ShortNameForRow(row, install, temp / L"scratch");
    ASSERT_FALSE(shortName.empty()) << "the volume makes no 8.3 names";
    ASSERT_TRUE(testalias::StageAliasArchive(row, starttest::FixturePath(row.fixture), shortName, archive));
    UpdatePlan = {L"1\\alias.7z"};
    std::vector<std::wstring> archives = {L"1-alias.7z"};
    if (row.otherFixture != nullptr) {
      ASSERT_TRUE(CopyFileW(starttest::FixturePath(row.otherFixture).c_str(),
                            (install + L"\\Download\\0\\2-long.7z").c_str(), FALSE));
      UpdatePlan.insert(L"2\\long.7z");
      archives.push_back(L"2-long.7z");
    }
    const auto before = InstallFiles(install);

    // Whether a package was placed shows in its archive: it goes once placed.
    for (int run = 1; run <= 2; ++run) {
      SCOPED_TRACE("run " + std::to_string(run));
      const bool result = UnpackPackages(install, nullptr, 0);
      const std::vector<std::wstring> left = testfs::Entries(install + L"\\Download\\0");
      if (row.where == testalias::LongEntryIn::kInstall) {
        EXPECT_FALSE(result);
      }
      if (left.empty()) {
        // Placed whole: every item of the update.
        EXPECT_NE(row.where, testalias::LongEntryIn::kInstall) << "placed over an entry reached by another name";
        EXPECT_EQ(run, 1) << "refused once, placed later";
        const auto after = InstallFiles(install);
        EXPECT_EQ(after.count(L"ok.txt"), 1u);
        EXPECT_EQ(after.count(row.folder ? std::wstring(row.longEntry) + L"\\a.txt" : std::wstring(row.longEntry)), 1u);
        EXPECT_EQ(after.count(row.folder ? shortName + L"\\new.txt" : shortName), 1u);
        break;
      }
      EXPECT_EQ(archives, left) << "a package placed without the other";
      EXPECT_EQ(before, InstallFiles(install)) << "placed in part";
    }
  }
  UpdatePlan.clear();
  CheckServerSettings.statUrl.clear();
}

// A package with items below Download (another package's archive in the
// downloads, a file in the unpack folder) would write into the update's
// own work: it is left out whole, keeps its archive, and nothing of it
// lands anywhere, in the install or below Download.
TEST(UnpackPackages, APackageReachingTheDownloadsIsLeftOutWhole) {
  CheckServerSettings.statUrl = starttest::Wide(testpeers::BaseUrl("CLOSED_PORT"));
  for (const wchar_t* fixture : {L"work_download.7z", L"work_tmp.7z"}) {
    SCOPED_TRACE(starttest::Narrow(fixture));
    TempFolder temp;
    const std::wstring install = temp / L"install";
    const std::wstring archive = install + L"\\Download\\0\\1-work.7z";
    WriteFileBytes(archive, "");  // the folders on the way
    ASSERT_TRUE(CopyFileW(starttest::FixturePath(fixture).c_str(), archive.c_str(), FALSE));
    UpdatePlan = {L"1\\work.7z"};
    const auto before = InstallFiles(install);

    EXPECT_FALSE(UnpackPackages(install, nullptr, 0));
    EXPECT_EQ(before, InstallFiles(install));
    EXPECT_EQ(std::vector<std::wstring>{L"Download\\0\\1-work.7z"}, starttest::ListFiles(install));
  }
  UpdatePlan.clear();
  CheckServerSettings.statUrl.clear();
}

// The packages of one plan over an install: clash_file.7z has a file x and
// other1.txt, clash_folder.7z a folder x with y in it and other2.txt. Each
// package is placed whole or not at all: one that clashes by kind with a
// package of the plan merged before it, or with the install (a folder, or a
// link where it writes), is left out whole and keeps its archive, and the
// step fails; the others are placed and only their archives go.
TEST(UnpackPackages, EachPackageIsPlacedWholeOrNotAtAll) {
  struct Package {
    const wchar_t* key;
    const wchar_t* fixture;  // also the folder of its tree under clash\ of the fixtures
    bool placed;
  };
  const struct {
    const char* what;
    void (*arrange)(const std::wstring& install);
    std::vector<Package> plan;
  } kRows[] = {
      {"two packages clashing by kind", [](const std::wstring&) {},
       {{L"1\\first.7z", L"clash_file.7z", true}, {L"2\\second.7z", L"clash_folder.7z", false}}},
      {"a package clashing with the install",
       [](const std::wstring& install) { WriteFileBytes(install + L"\\x\\keep.txt", "keep"); },
       {{L"1\\first.7z", L"clash_file.7z", false}, {L"2\\second.7z", L"clash_folder.7z", true}}},
      {"a link in the install under a package's folder",
       [](const std::wstring& install) {
         WriteFileBytes(install + L"\\x\\keep.txt", "keep");
         WriteFileBytes(install + L"\\..\\victim\\precious.txt", "precious");
         ASSERT_TRUE(testlinks::MakeFolderLink(install + L"\\x", L"y", L"../../victim"));
       },
       {{L"2\\second.7z", L"clash_folder.7z", false}}},
  };
  // The unpack reports go to a port where nothing listens.
  CheckServerSettings.statUrl = starttest::Wide(testpeers::BaseUrl("CLOSED_PORT"));
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.what);
    TempFolder temp;
    const std::wstring install = temp / L"install";
    const std::wstring archives = install + L"\\Download\\0";
    row.arrange(install);
    auto expected = InstallFiles(install);
    std::vector<std::wstring> kept;
    UpdatePlan.clear();
    for (const Package& package : row.plan) {
      std::wstring localName = package.key;
      localName.replace(localName.find(L'\\'), 1, L"-");
      WriteFileBytes(archives + L"\\" + localName, ReadFileBytes(starttest::FixturePath(package.fixture)));
      UpdatePlan.insert(package.key);
      if (!package.placed) {
        kept.push_back(localName);
        continue;
      }
      const std::wstring tree = starttest::FixturePath(std::wstring(L"clash\\") + package.fixture);
      for (const std::wstring& file : starttest::ListFiles(tree)) expected[file] = ReadFileBytes(tree + L"\\" + file);
    }

    EXPECT_FALSE(UnpackPackages(install, nullptr, 0));
    EXPECT_EQ(expected, InstallFiles(install));
    EXPECT_EQ(kept, testfs::Entries(archives));
    if (testlinks::LinkStands(install + L"\\x", L"y")) {
      EXPECT_EQ(std::vector<std::wstring>{L"precious.txt"}, testfs::Entries(temp / L"victim"));
      testlinks::RemoveLink(install + L"\\x", L"y");
    }
  }
  UpdatePlan.clear();
  CheckServerSettings.statUrl.clear();
}

}  // namespace
