// A folder that a WriteFolder checked, swapped for a link to an outside
// folder between the check and an open or a removal: nothing outside is
// emptied, replaced or deleted.
#include "base/write_folder.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/folders.h"
#include "folder_swap.h"
#include "host_links.h"
#include "outside_folder.h"
#include "temp_folder.h"

namespace {

const std::string kOutsideBytes = "VICTIM DATA";

// The swap, run once by the seam at the first open after Prepare: the
// checked folder root\Download\0 is put aside and a link to the outside
// folder takes its name. byHost: by a host program, which wine's share
// checks do not bind (as a program on another machine of a share would
// not be bound); otherwise by MoveFileExW, which the folder's hold refuses.
struct Swap {
  std::wstring download;  // root\Download
  bool byHost = false;
  bool done = false;
  bool hostRan = false;  // a host program could be started (under wine)
  bool swapped = false;

  static void Run(void* context, const std::wstring&) {
    Swap& swap = *static_cast<Swap*>(context);
    if (swap.done) return;
    swap.done = true;
    if (swap.byHost) {
      swap.hostRan = testlinks::RunHost(swap.download, L"/bin/sh -c \"mv 0 0.real && ln -s ../../outside 0\"");
      if (!swap.hostRan) return;
      swap.swapped = testlinks::WaitUntil([&] { return testlinks::LinkStands(swap.download, L"0"); });
      return;
    }
    if (!MoveFileExW((swap.download + L"\\0").c_str(), (swap.download + L"\\0.real").c_str(), 0)) return;
    swap.swapped = testlinks::MakeFolderLink(swap.download, L"0", L"../../outside");
  }
};

TEST(WriteFolder, AFolderSwappedForALinkAfterPrepareLeadsNothingOutside) {
  const struct {
    const char* what;
    std::function<void(const base::WriteFolder&)> run;
  } operations[] = {
      {"open afresh", [](const base::WriteFolder& folder) {
         base::OwnedHandle(folder.Open(L"pkg.7z", base::WriteOpen::kFresh,
                                       base::WriteAccess{GENERIC_WRITE, 0, FILE_ATTRIBUTE_NORMAL}));
       }},
      {"open to resume", [](const base::WriteFolder& folder) {
         base::OwnedHandle(folder.Open(L"pkg.7z", base::WriteOpen::kReuse,
                                       base::WriteAccess{GENERIC_WRITE, 0, FILE_ATTRIBUTE_NORMAL}));
       }},
      {"removal", [](const base::WriteFolder& folder) { folder.Remove(L"pkg.7z.hv!"); }},
      // A name that stands nowhere, asked for with write access alone (no
      // DELETE), as the ini writer asks: the file made and refused goes again.
      {"new file, write access alone", [](const base::WriteFolder& folder) {
         base::OwnedHandle(folder.Open(L"new.ini", base::WriteOpen::kFresh,
                                       base::WriteAccess{GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                         FILE_ATTRIBUTE_NORMAL}));
       }},
  };
  for (const auto& operation : operations) {
    for (const bool byHost : {false, true}) {
      SCOPED_TRACE(std::string(operation.what) + (byHost ? ", swapped by a host program" : ", swapped by MoveFileExW"));
      const testfs::TempFolder temp;
      const std::wstring& box = temp.Wide();
      const std::wstring root = box + L"\\root";
      const std::wstring outside = box + L"\\outside";
      for (const std::wstring& folder : {root, root + L"\\Download", root + L"\\Download\\0", outside}) {
        CreateDirectoryW(folder.c_str(), nullptr);
      }
      for (const wchar_t* name : {L"pkg.7z", L"pkg.7z.hv!"}) {
        ASSERT_TRUE(testfs::WriteWholeFile(outside + L"\\" + name, kOutsideBytes));
        ASSERT_TRUE(testfs::WriteWholeFile(root + L"\\Download\\0\\" + name, "inside"));
      }
      {
        base::WriteFolder folder;
        ASSERT_TRUE(folder.Prepare(root, root + L"\\Download\\0"));
        Swap swap;
        swap.download = root + L"\\Download";
        swap.byHost = byHost;
        base::SetWriteFolderSeamForTest(&Swap::Run, &swap);
        operation.run(folder);
        base::SetWriteFolderSeamForTest(nullptr, nullptr);
        EXPECT_TRUE(swap.done);
        EXPECT_TRUE(swap.swapped || !swap.hostRan) << "the host program did not swap the folder";
      }
      EXPECT_EQ(std::vector<std::wstring>({L"pkg.7z", L"pkg.7z.hv!"}), testfs::Entries(outside));
      EXPECT_EQ(kOutsideBytes, testfs::ReadWholeFile(outside + L"\\pkg.7z"));
      EXPECT_EQ(kOutsideBytes, testfs::ReadWholeFile(outside + L"\\pkg.7z.hv!"));
      if (testlinks::LinkStands(root + L"\\Download", L"0")) testlinks::RemoveLink(root + L"\\Download", L"0");
    }
  }
}

}  // namespace

namespace {

// Attribute changes act only on a file of one link lying in the prepared
// folder: a hard link to an outside read-only file (a second name of that
// very file) keeps the outside file's attributes.
TEST(WriteFolder, AttributesChangeOnlyOnAFileOfItsOwnLyingHere) {
  testfs::TempFolder root;
  testfs::TempFolder outside;
  const std::wstring victim = outside.Wide(L"victim.txt");
  ASSERT_TRUE(testfs::WriteWholeFile(victim, kOutsideBytes));
  ASSERT_TRUE(SetFileAttributesW(victim.c_str(), FILE_ATTRIBUTE_READONLY));
  const DWORD victimAttributes = GetFileAttributesW(victim.c_str());
  base::WriteFolder folder;
  ASSERT_TRUE(folder.Prepare(root.Wide(), root.Wide(L"data")));
  ASSERT_TRUE(CreateHardLinkW(root.Wide(L"data\\linked.txt").c_str(), victim.c_str(), nullptr));

  // A plain file of its own written here: its attributes change.
  base::OwnedHandle(folder.Open(std::wstring(L"own.txt"), base::WriteOpen::kFresh,
                                base::WriteAccess{GENERIC_WRITE, 0, FILE_ATTRIBUTE_NORMAL}));
  // Read-only: the one attribute wine keeps on every host file system (the
  // others need extended attributes, which a tmpfs or 9p share may lack).
  EXPECT_TRUE(folder.SetAttributes(L"own.txt", FILE_ATTRIBUTE_READONLY));
  EXPECT_TRUE(GetFileAttributesW(root.Wide(L"data\\own.txt").c_str()) & FILE_ATTRIBUTE_READONLY);

  EXPECT_FALSE(folder.SetAttributes(L"linked.txt", FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(victimAttributes, GetFileAttributesW(victim.c_str()));
  EXPECT_EQ(kOutsideBytes, testfs::ReadWholeFile(victim));
  SetFileAttributesW(root.Wide(L"data\\own.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
  SetFileAttributesW(victim.c_str(), FILE_ATTRIBUTE_NORMAL);
}

}  // namespace

namespace {

// A fresh file named by the handle it was written through replaces the name
// it is given, whatever stands there, and never writes what that name leads
// to; a real folder at the name is left alone.
TEST(WriteFolder, AFileNamedByItsHandleReplacesTheNameNeverWhatItLeadsTo) {
  enum class There { kNothing, kPlainFile, kHardLink, kFileLink, kFolderLink, kFolder };
  const struct {
    const char* what;
    There there;
    bool named;  // the written bytes stand at the name afterwards
  } rows[] = {
      {"nothing", There::kNothing, true},
      {"a plain file", There::kPlainFile, true},
      {"a hard link to an outside file", There::kHardLink, true},
      {"a symbolic link to an outside file", There::kFileLink, true},
      {"a link to the outside folder", There::kFolderLink, false},
      {"a real folder", There::kFolder, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    testfs::TempFolder box;
    const std::wstring outside = box.Wide(L"outside");
    const std::wstring data = box.Wide(L"root\\data");
    CreateDirectoryW(outside.c_str(), nullptr);
    CreateDirectoryW(box.Wide(L"root").c_str(), nullptr);
    ASSERT_TRUE(testfs::WriteWholeFile(outside + L"\\victim.txt", kOutsideBytes));
    base::WriteFolder folder;
    ASSERT_TRUE(folder.Prepare(box.Wide(L"root"), data));
    const std::wstring name = data + L"\\item.txt";
    switch (row.there) {
      case There::kNothing:
        break;
      case There::kPlainFile:
        ASSERT_TRUE(testfs::WriteWholeFile(name, "old"));
        break;
      case There::kHardLink:
        ASSERT_TRUE(CreateHardLinkW(name.c_str(), (outside + L"\\victim.txt").c_str(), nullptr));
        break;
      case There::kFileLink:
        ASSERT_TRUE(testlinks::MakeFileLink(data, L"item.txt", L"../../outside/victim.txt"));
        break;
      case There::kFolderLink:
        ASSERT_TRUE(testlinks::MakeFolderLink(data, L"item.txt", L"../../outside"));
        break;
      case There::kFolder:
        ASSERT_TRUE(CreateDirectoryW(name.c_str(), nullptr));
        break;
    }
    {
      base::OwnedHandle file(folder.Open(std::wstring(L"item.tmp"), base::WriteOpen::kFresh,
                                         base::WriteAccess{GENERIC_WRITE | DELETE, 0, FILE_ATTRIBUTE_NORMAL}));
      ASSERT_TRUE(file.valid());
      DWORD written = 0;
      ASSERT_TRUE(WriteFile(file.get(), "new", 3, &written, nullptr));
      EXPECT_EQ(row.named, folder.NameOpenFile(file.get(), L"item.txt"));
    }
    if (row.named) {
      EXPECT_EQ("new", testfs::ReadWholeFile(name));
      EXPECT_FALSE(testfs::Exists(data + L"\\item.tmp"));
    }
    EXPECT_EQ(std::vector<std::wstring>({L"victim.txt"}), testfs::Entries(outside));
    EXPECT_EQ(kOutsideBytes, testfs::ReadWholeFile(outside + L"\\victim.txt"));
    if (row.there == There::kFolder) {
      EXPECT_TRUE(GetFileAttributesW(name.c_str()) & FILE_ATTRIBUTE_DIRECTORY);
    }
    testlinks::RemoveLinksUnder(box.Wide());
  }
}

}  // namespace

namespace {

// A tree being emptied or removed, tmp\unpack-0 with a read-only file,
// bin\core.dll and data\map.dat, with a link to an outside folder in it: a
// subfolder not entered yet renamed aside and swapped for a link after the
// listing, at the first removal (whichever entry the walk takes first); bin,
// or the tree itself, a link to an empty outside folder. The outside
// folders keep their entries, bytes and attributes, and the result is true
// only when the tree is gone.
TEST(FolderRemoval, ALinkInTheTreeIsNeverActedThrough) {
  enum class Link { kSwappedAtFirstRemoval, kBinToAnEmptyFolder, kTreeToAnEmptyFolder };
  // Swaps, at the first removal, a subfolder the walk has not entered yet:
  // data, unless the walk is in data already (then bin).
  struct FirstRemovalSwap {
    testlinks::FolderSwap bin;
    testlinks::FolderSwap data;
    static void Run(void* context, const std::wstring& name) {
      auto* s = static_cast<FirstRemovalSwap*>(context);
      if (s->bin.tried || s->data.tried) return;
      (name == L"map.dat" ? s->bin : s->data).Swap();
    }
    bool renamed() const { return bin.renamed || data.renamed; }
  };
  const struct {
    const char* what;
    Link link;
    bool removeTree;  // RemoveFolderTree(tmp, unpack-0); else EmptyFolder(unpack-0)
  } rows[] = {
      {"a subfolder swapped at the first removal, tree removed", Link::kSwappedAtFirstRemoval, true},
      {"a subfolder swapped at the first removal, tree emptied", Link::kSwappedAtFirstRemoval, false},
      {"bin a link to an empty folder, tree removed", Link::kBinToAnEmptyFolder, true},
      {"bin a link to an empty folder, tree emptied", Link::kBinToAnEmptyFolder, false},
      {"the tree a link to an empty folder, removed", Link::kTreeToAnEmptyFolder, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const testfs::TempFolder box;
    const std::wstring tmp = box.Wide(L"tmp");
    const std::wstring tree = tmp + L"\\unpack-0";
    const std::wstring empty = box.Wide(L"empty");
    const testlinks::OutsideFolder outside(box.Wide(L"outside"), /*readOnlySentinel=*/true);
    ASSERT_TRUE(outside.made());
    for (const std::wstring& folder : {empty, tmp, tree, tree + L"\\bin", tree + L"\\data"}) {
      ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    }
    ASSERT_TRUE(testfs::WriteWholeFile(tree + L"\\bin\\core.dll", "inside"));
    ASSERT_TRUE(testfs::WriteWholeFile(tree + L"\\data\\map.dat", "inside"));
    ASSERT_TRUE(testfs::WriteWholeFile(tree + L"\\readme.txt", "inside"));
    ASSERT_TRUE(SetFileAttributesW((tree + L"\\readme.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    if (row.link == Link::kBinToAnEmptyFolder) {
      ASSERT_TRUE(testlinks::SwapInFolderLink(tree, L"bin", testlinks::RelativeTarget(tree, empty)));
    }
    if (row.link == Link::kTreeToAnEmptyFolder) {
      testfs::RemoveTree(tree);
      ASSERT_TRUE(testlinks::MakeFolderLink(tmp, L"unpack-0", testlinks::RelativeTarget(tmp, empty)));
    }
    FirstRemovalSwap swap{{tree, L"bin", outside.path()}, {tree, L"data", outside.path()}};
    if (row.link == Link::kSwappedAtFirstRemoval) base::SetWriteFolderSeamForTest(&FirstRemovalSwap::Run, &swap);
    bool result = false;
    {
      base::WriteFolder held;
      ASSERT_TRUE(held.PrepareGiven(tmp));
      base::WriteFolder unpack;
      if (row.removeTree) {
        result = base::RemoveFolderTree(held, L"unpack-0");
      } else {
        ASSERT_TRUE(unpack.PrepareChild(held, L"unpack-0"));
        result = base::EmptyFolder(unpack);
      }
    }
    base::SetWriteFolderSeamForTest(nullptr, nullptr);
    EXPECT_TRUE(swap.renamed() || row.link != Link::kSwappedAtFirstRemoval) << "held before its turn";

    EXPECT_EQ("", outside.Changes());
    EXPECT_TRUE(testfs::IsDirectory(empty));
    EXPECT_EQ(std::vector<std::wstring>(), testfs::Entries(empty));
    EXPECT_TRUE(row.link == Link::kTreeToAnEmptyFolder || !testfs::Exists(tree + L"\\readme.txt"));
    // True only when the tree is gone (removed) or empty (emptied).
    EXPECT_TRUE(!result || (row.removeTree ? !testfs::Exists(tree) : testfs::Entries(tree).empty()));
    testlinks::RemoveLinksUnder(box.Wide());
  }
}

}  // namespace
