#include "alias_rows.h"
#include "base/deferred_work.h"
#include "base/handles.h"
#include "download/update_core.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/text.h"
#include "download/base_url.h"
#include "download/policy.h"
#include "download/test_settings.h"
#include "download/trace.h"
#include "download/tree_fit.h"
#include "folder_swap.h"
#include "host_links.h"
#include "outside_folder.h"
#include "move_seam.h"
#include "peers.h"
#include "restart_registry_turn.h"
#include "temp_folder.h"

namespace {

using testfs::Exists;
using testfs::ReadWholeFile;
using testfs::TempFolder;
using testfs::WriteWholeFile;

using ScopedFile = base::OwnedHandle;

// Holds path open for reading with the given sharing, as a running program would.
HANDLE HoldOpen(const std::wstring& path, DWORD share) {
  return CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::wstring Upper(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(towupper(c));
  return text;
}

// A path of the restart list without its "\??\" and "!" marks, in upper case.
std::wstring PlainRestartPath(std::wstring text) {
  if (!text.empty() && text[0] == L'!') text.erase(0, 1);
  if (text.compare(0, 4, L"\\??\\") == 0) text.erase(0, 4);
  return Upper(text);
}

constexpr wchar_t kSessionManager[] = L"System\\CurrentControlSet\\Control\\Session Manager";
constexpr wchar_t kPendingRenames[] = L"PendingFileRenameOperations";

// The registrations for the next restart as stored: source and target in
// turn, in the order the restart carries them out.
std::vector<std::wstring> RestartStrings() {
  std::vector<std::wstring> strings;
  base::ScopedRegKey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_READ, key.out()) != ERROR_SUCCESS) return strings;
  DWORD type = 0;
  DWORD bytes = 0;
  if (RegQueryValueExW(key.get(), kPendingRenames, nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS && bytes > 0) {
    std::vector<wchar_t> data(bytes / sizeof(wchar_t) + 2, L'\0');
    RegQueryValueExW(key.get(), kPendingRenames, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &bytes);
    for (size_t i = 0; i < bytes / sizeof(wchar_t);) {
      std::wstring s(data.data() + i);
      i += s.size() + 1;
      strings.push_back(s);
    }
  }
  return strings;
}

// The (source, target) pairs registered for the next restart; target "" means delete.
std::vector<std::pair<std::wstring, std::wstring>> RestartOperations() {
  std::vector<std::pair<std::wstring, std::wstring>> pairs;
  const std::vector<std::wstring> strings = RestartStrings();
  for (size_t i = 0; i + 1 < strings.size(); i += 2) {
    pairs.emplace_back(PlainRestartPath(strings[i]), PlainRestartPath(strings[i + 1]));
  }
  return pairs;
}

// Nothing below root is registered to be renamed or deleted at the next restart.
void ExpectNothingRecordedForTheRestart(const std::wstring& root) {
  for (const auto& op : RestartOperations()) {
    EXPECT_EQ(op.first.find(Upper(root)), std::wstring::npos) << base::WideToNarrow(op.first, CP_ACP);
  }
}

// What the next run of a placer does first: finish what target's record
// names, from target held as the placers hold it.
bool NextRunCompletes(const std::wstring& target) {
  base::WriteFolder held;
  return held.PrepareGiven(target) && base::CompleteDeferredWork(held);
}

std::vector<std::string>& Lines() {
  static std::vector<std::string> lines;
  return lines;
}
void Collect(const char* line) { Lines().push_back(line); }

// A source tree with one file in the top folder and two below it, and a
// target that already holds an old copy of the top file.
struct MoveFixture {
  testsupport::RestartRegistryTurn turn;
  TempFolder root;
  std::wstring source = root.Wide(L"tmp");
  std::wstring target = root.Wide(L"install");
  MoveFixture() {
    CreateDirectoryW(source.c_str(), nullptr);
    CreateDirectoryW((source + L"\\data").c_str(), nullptr);
    CreateDirectoryW((source + L"\\data\\maps").c_str(), nullptr);
    CreateDirectoryW(target.c_str(), nullptr);
    WriteWholeFile(source + L"\\game.exe", "new exe");
    WriteWholeFile(source + L"\\data\\a.pak", "new pak");
    WriteWholeFile(source + L"\\data\\maps\\m1.map", "new map");
    WriteWholeFile(target + L"\\game.exe", "old exe");
  }
  void ExpectBelowTopMoved() const {
    EXPECT_EQ(ReadWholeFile(target + L"\\data\\a.pak"), "new pak");
    EXPECT_EQ(ReadWholeFile(target + L"\\data\\maps\\m1.map"), "new map");
    EXPECT_FALSE(Exists(source + L"\\data\\a.pak"));
    EXPECT_FALSE(Exists(source + L"\\data\\maps\\m1.map"));
  }
};

TEST(MoveDirectoryTree, MovesNestedFoldersReplacingFiles) {
  MoveFixture f;
  EXPECT_TRUE(down::MoveDirectoryTree(f.source, f.target));
  EXPECT_EQ(ReadWholeFile(f.target + L"\\game.exe"), "new exe");
  EXPECT_FALSE(Exists(f.source + L"\\game.exe"));
  f.ExpectBelowTopMoved();
  EXPECT_FALSE(Exists(f.target + L"\\game.exe.del"));
}

TEST(MoveDirectoryTree, CreatesAMissingTargetChain) {
  MoveFixture f;
  const std::wstring deeper = f.root.Wide(L"new\\place");
  EXPECT_TRUE(down::MoveDirectoryTree(f.source, deeper));
  EXPECT_EQ(ReadWholeFile(deeper + L"\\game.exe"), "new exe");
  EXPECT_EQ(ReadWholeFile(deeper + L"\\data\\maps\\m1.map"), "new map");
}

TEST(MoveDirectoryTree, NarrowFormMovesToo) {
  MoveFixture f;
  EXPECT_TRUE(down::MoveDirectoryTree(base::WideToNarrow(f.source, CP_ACP), base::WideToNarrow(f.target, CP_ACP)));
  EXPECT_EQ(ReadWholeFile(f.target + L"\\game.exe"), "new exe");
  f.ExpectBelowTopMoved();
}

TEST(MoveDirectoryTree, MissingSourceMovesNothing) {
  TempFolder root;
  EXPECT_TRUE(down::MoveDirectoryTree(root.Wide(L"absent"), root.Wide(L"target")));
  EXPECT_FALSE(Exists(root.Wide(L"absent")));
}

TEST(MoveDirectoryTree, EmptyFolderNamesAreRefused) {
  MoveFixture f;
  EXPECT_FALSE(down::MoveDirectoryTree(L"", f.target));
  EXPECT_FALSE(down::MoveDirectoryTree(f.source, L""));
  EXPECT_FALSE(down::MoveDirectoryTree(std::string(), std::string()));
  EXPECT_EQ(ReadWholeFile(f.source + L"\\game.exe"), "new exe");
}

TEST(MoveDirectoryTree, TargetOpenWithDeleteSharingIsMovedAside) {
  MoveFixture f;
  const std::wstring exe = f.target + L"\\game.exe";
  ScopedFile running(HoldOpen(exe, FILE_SHARE_READ | FILE_SHARE_DELETE));
  ASSERT_NE(running.get(), INVALID_HANDLE_VALUE);
  EXPECT_TRUE(down::MoveDirectoryTree(f.source, f.target));
  running.Close();
  EXPECT_EQ(ReadWholeFile(exe), "new exe");
  f.ExpectBelowTopMoved();
  // The open file cannot be replaced, but it can be renamed: it went aside
  // and was deleted once the tree was in (gone at its last close).
  EXPECT_FALSE(Exists(exe + L".del"));
  ExpectNothingRecordedForTheRestart(f.root.Wide());
}

// A target that can be neither replaced nor renamed: the new file waits
// beside it, away from the source folder that the next run empties, the
// move still counts it as placed, and the next run puts it in place before
// anything else. Nothing is left to the system's restart.
TEST(MoveDirectoryTree, TargetOpenWithoutSharingWaitsBesideItForTheNextRun) {
  MoveFixture f;
  const std::wstring exe = f.target + L"\\game.exe";
  const std::wstring waiting = exe + L".waiting";
  ScopedFile running(HoldOpen(exe, FILE_SHARE_READ));
  ASSERT_NE(running.get(), INVALID_HANDLE_VALUE);
  Lines().clear();
  down::SetTraceSink(Collect);
  EXPECT_TRUE(down::MoveDirectoryTree(f.source, f.target));
  down::SetTraceSink(nullptr);

  EXPECT_EQ(ReadWholeFile(exe), "old exe");
  EXPECT_EQ(ReadWholeFile(waiting), "new exe");  // waits for the next run
  EXPECT_FALSE(Exists(f.source + L"\\game.exe"));
  EXPECT_FALSE(Exists(exe + L".del"));
  ExpectNothingRecordedForTheRestart(f.root.Wide());
  f.ExpectBelowTopMoved();  // the rest of the tree went into place with it
  ASSERT_EQ(Lines().size(), 1u);
  EXPECT_NE(Lines()[0].find("\t\tKX=" + base::WideToNarrow(exe, CP_ACP)), std::string::npos);
  // Still in use: the next run leaves it waiting.
  EXPECT_FALSE(NextRunCompletes(f.target));
  EXPECT_EQ(ReadWholeFile(waiting), "new exe");
  running.Close();
  EXPECT_TRUE(NextRunCompletes(f.target));
  EXPECT_EQ(ReadWholeFile(exe), "new exe");
  EXPECT_EQ(testfs::Entries(f.target), (std::vector<std::wstring>{L"data", L"game.exe"}));

  // A newer file placed later is not undone by an older one waiting.
  running.Reset(HoldOpen(exe, FILE_SHARE_READ));
  ASSERT_TRUE(WriteWholeFile(f.source + L"\\game.exe", "newer exe"));
  EXPECT_TRUE(down::MoveDirectoryTree(f.source, f.target));
  running.Close();
  ASSERT_TRUE(WriteWholeFile(f.source + L"\\game.exe", "newest exe"));
  EXPECT_TRUE(down::MoveDirectoryTree(f.source, f.target));
  EXPECT_TRUE(NextRunCompletes(f.target));
  EXPECT_EQ(ReadWholeFile(exe), "newest exe");
  EXPECT_FALSE(Exists(waiting));
}

// A file mapped as a program image, as the loader maps a program that runs:
// it can be renamed, but not deleted.
class ProgramImage {
 public:
  explicit ProgramImage(const std::wstring& path) {
    ScopedFile file(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_EXECUTE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    mapping_.Reset(CreateFileMappingW(file.get(), nullptr, PAGE_READONLY | SEC_IMAGE, 0, 0, nullptr));
    if (mapping_.valid()) view_ = MapViewOfFile(mapping_.get(), FILE_MAP_READ, 0, 0, 0);
  }
  ~ProgramImage() {
    if (view_) UnmapViewOfFile(view_);
  }
  ProgramImage(const ProgramImage&) = delete;
  ProgramImage& operator=(const ProgramImage&) = delete;
  bool mapped() const { return view_ != nullptr; }

 private:
  ScopedFile mapping_;
  void* view_ = nullptr;
};

std::string OwnProgramBytes() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return ReadWholeFile(std::wstring(path, n));
}

// What holds the file that waits beside the target while a move runs.
enum class WaitingHeld {
  kNothing,
  kAsAProgram,           // it runs: renamed, not deleted
  kOpenWithoutSharing,   // neither renamed nor deleted
};

bool FailingRecord(const base::WriteFolder&, const std::vector<std::wstring>&) {
  SetLastError(ERROR_DISK_FULL);  // as a full volume fails the record's writing
  return false;
}

// One run of the move, after a patch unpacked one file into the source.
struct RestartStep {
  const char* content;  // the unpacked file's content; null: the source as the last run left it
  bool program;         // the unpacked file is a program (this test's own), content ignored
  bool readOnly;        // as the archive client copies a read-only item's attributes
  bool targetInUse;     // open without sharing: neither replaced nor renamed
  WaitingHeld waiting;
  bool recordFails;     // the record for the next run cannot be written
  bool placed;          // what the move reports
};

// Any sequence of moves, then one more run: the target holds the file of the
// last move that reported it placed (or left waiting), and nothing else is
// left beside it; nothing was left to the system's restart.
TEST(MoveDirectoryTree, AfterTheNextRunTheTargetHoldsTheNewestFilePlaced) {
  const struct {
    const char* what;
    std::vector<RestartStep> steps;
    int newest;  // the step whose file the target holds after the next run
  } kRows[] = {
      {"target in use, then free",
       {{"v3", false, false, true, WaitingHeld::kNothing, false, true},
        {"v4", false, false, false, WaitingHeld::kNothing, false, true}},
       1},
      {"read-only file waits, then the target is free",
       {{"v3", false, true, true, WaitingHeld::kNothing, false, true},
        {"v4", false, false, false, WaitingHeld::kNothing, false, true}},
       1},
      {"read-only file waits, the target still in use",
       {{"v3", false, true, true, WaitingHeld::kNothing, false, true},
        {"v4", false, true, true, WaitingHeld::kNothing, false, true}},
       1},
      {"the waiting file runs when the target is free",
       {{nullptr, true, false, true, WaitingHeld::kNothing, false, true},
        {"v4", false, false, false, WaitingHeld::kAsAProgram, false, true}},
       1},
      {"the waiting file is held when the target is free: the item fails",
       {{"v3", false, false, true, WaitingHeld::kNothing, false, true},
        {"v4", false, false, false, WaitingHeld::kOpenWithoutSharing, false, false}},
       0},
      {"the record fails, the next run places the file",
       {{"v3", false, false, true, WaitingHeld::kNothing, true, false},
        {nullptr, false, false, false, WaitingHeld::kNothing, false, true}},
       0},
      {"the record fails with an older file waiting",
       {{"v3", false, false, true, WaitingHeld::kNothing, false, true},
        {"v4", false, false, true, WaitingHeld::kNothing, true, false}},
       0},
  };
  const std::string program = OwnProgramBytes();
  ASSERT_FALSE(program.empty());
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.what);
    testsupport::RestartRegistryTurn turn;
    TempFolder root;
    const std::wstring source = root.Wide(L"tmp");
    const std::wstring target = root.Wide(L"install");
    const std::wstring file = target + L"\\game.exe";
    const std::wstring waiting = file + L".waiting";
    ASSERT_TRUE(CreateDirectoryW(source.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(target.c_str(), nullptr));
    ASSERT_TRUE(WriteWholeFile(file, "old exe"));
    std::vector<std::string> unpacked;  // what each step's file holds
    for (size_t i = 0; i < row.steps.size(); ++i) {
      const RestartStep& step = row.steps[i];
      SCOPED_TRACE("move " + std::to_string(i + 1));
      const std::wstring item = source + L"\\game.exe";
      if (step.program || step.content) {
        ASSERT_TRUE(WriteWholeFile(item, step.program ? program : step.content));
        if (step.readOnly) {
          ASSERT_TRUE(SetFileAttributesW(item.c_str(), FILE_ATTRIBUTE_READONLY));
        }
      } else {
        EXPECT_TRUE(Exists(item)) << "the last run's file is not where this run finds it";
      }
      unpacked.push_back(ReadWholeFile(item));
      ScopedFile targetInUse(step.targetInUse ? HoldOpen(file, FILE_SHARE_READ) : INVALID_HANDLE_VALUE);
      ASSERT_EQ(step.targetInUse, targetInUse.valid());
      std::unique_ptr<ProgramImage> runs;
      if (step.waiting == WaitingHeld::kAsAProgram) {
        runs = std::make_unique<ProgramImage>(waiting);
        ASSERT_TRUE(runs->mapped());
      }
      ScopedFile held(step.waiting == WaitingHeld::kOpenWithoutSharing ? HoldOpen(waiting, FILE_SHARE_READ)
                                                                       : INVALID_HANDLE_VALUE);
      ASSERT_EQ(step.waiting == WaitingHeld::kOpenWithoutSharing, held.valid());
      base::SetDeferredWorkWriteSeamForTest(step.recordFails ? FailingRecord : nullptr);
      EXPECT_EQ(down::MoveDirectoryTree(source, target), step.placed);
      base::SetDeferredWorkWriteSeamForTest(nullptr);
    }
    EXPECT_TRUE(NextRunCompletes(target));
    ExpectNothingRecordedForTheRestart(root.Wide());
    EXPECT_TRUE(ReadWholeFile(file) == unpacked[row.newest]) << ReadWholeFile(file).substr(0, 16);
    EXPECT_EQ(testfs::Entries(target), std::vector<std::wstring>{L"game.exe"});
  }
}

// What a placement leaves to the next run (a new file waiting beside a
// target in use, an old file a program still runs from put aside) is
// finished from the held target, each folder entered from its held parent:
// when a folder on the way was swapped for a link to an outside folder
// between the runs, the outside folder (which holds files of the same names)
// keeps its entries, bytes and attributes, the work still waits, and nothing
// is ever recorded for the system's restart.
TEST(MoveDirectoryTree, WorkLeftForTheNextRunNeverFollowsAFolderSwappedMeanwhile) {
  const struct {
    const char* what;
    const wchar_t* folder;  // below the target, holding core.dll
    bool asProgram;         // the old file runs (renamed aside, not deleted); else it is open without sharing
  } kRows[] = {
      {"a waiting file in data", L"data", false},
      {"a waiting file in data\\maps", L"data\\maps", false},
      {"an old file aside in data", L"data", true},
  };
  const std::string program = OwnProgramBytes();
  ASSERT_FALSE(program.empty());
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.what);
    testsupport::RestartRegistryTurn turn;
    TempFolder root;
    const std::wstring source = root.Wide(L"tmp");
    const std::wstring target = root.Wide(L"install");
    const std::wstring folder = target + L"\\" + row.folder;
    const std::wstring core = folder + L"\\core.dll";
    for (const std::wstring& top : {source, target}) {
      ASSERT_TRUE(CreateDirectoryW(top.c_str(), nullptr));
      ASSERT_TRUE(CreateDirectoryW((top + L"\\data").c_str(), nullptr));
      ASSERT_TRUE(CreateDirectoryW((top + L"\\data\\maps").c_str(), nullptr));
    }
    ASSERT_TRUE(WriteWholeFile(core, program));
    ASSERT_TRUE(WriteWholeFile(source + L"\\" + row.folder + L"\\core.dll", "new core"));
    testlinks::OutsideFolder outside(root.Wide(L"outside"), /*readOnlySentinel=*/true);
    ASSERT_TRUE(outside.made());
    for (const wchar_t* name : {L"core.dll", L"core.dll.waiting", L"core.dll.del"}) {
      ASSERT_TRUE(WriteWholeFile(outside.path() + L"\\" + name, "outside"));
    }
    const std::string outsideBefore = outside.Changes();
    {
      std::unique_ptr<ProgramImage> runs;
      ScopedFile open;
      if (row.asProgram) {
        runs = std::make_unique<ProgramImage>(core);
        ASSERT_TRUE(runs->mapped());
      } else {
        open.Reset(HoldOpen(core, FILE_SHARE_READ));
        ASSERT_TRUE(open.valid());
      }
      EXPECT_TRUE(down::MoveDirectoryTree(source, target));
    }
    EXPECT_TRUE(Exists(core + (row.asProgram ? L".del" : L".waiting")));
    ExpectNothingRecordedForTheRestart(root.Wide());

    const std::wstring relative = row.folder;
    const size_t cut = relative.find_last_of(L'\\');
    testlinks::FolderSwap swap;
    swap.parent = cut == std::wstring::npos ? target : target + L"\\" + relative.substr(0, cut);
    swap.name = cut == std::wstring::npos ? relative : relative.substr(cut + 1);
    swap.target = outside.path();
    swap.Swap();
    ASSERT_TRUE(swap.renamed) << "nothing holds the folder between two runs";

    EXPECT_FALSE(NextRunCompletes(target)) << "the work was done through the link";
    EXPECT_EQ(outsideBefore, outside.Changes());
    ExpectNothingRecordedForTheRestart(root.Wide());
    testlinks::RemoveLink(swap.parent, swap.name);
  }
}

// A file item whose target is a folder fails the whole tree: the folder is
// neither replaced nor renamed nor left waiting, and the target and the
// source stay as they were, whether the folder's files are in use or not.
TEST(MoveDirectoryTree, FileNeverReplacesAFolder) {
  const struct {
    const char* what;
    bool folderInUse;
  } kRows[] = {{"a folder at rest", false}, {"a folder whose file is open", true}};
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.what);
    MoveFixture f;
    const std::wstring saves = f.target + L"\\saves";
    ASSERT_TRUE(WriteWholeFile(f.source + L"\\saves", "a file named like the folder"));
    ASSERT_TRUE(CreateDirectoryW(saves.c_str(), nullptr));
    ASSERT_TRUE(WriteWholeFile(saves + L"\\slot1.sav", "mine"));
    const auto target = testfs::TreeWithBytes(f.target);
    const auto source = testfs::TreeWithBytes(f.source);
    ScopedFile inUse(row.folderInUse ? HoldOpen(saves + L"\\slot1.sav", FILE_SHARE_READ) : INVALID_HANDLE_VALUE);
    ASSERT_EQ(row.folderInUse, inUse.valid());
    Lines().clear();
    down::SetTraceSink(Collect);
    EXPECT_FALSE(down::MoveDirectoryTree(f.source, f.target));
    down::SetTraceSink(nullptr);
    inUse.Close();

    EXPECT_EQ(target, testfs::TreeWithBytes(f.target));
    EXPECT_EQ(source, testfs::TreeWithBytes(f.source));
    ExpectNothingRecordedForTheRestart(f.root.Wide());
    ASSERT_EQ(Lines().size(), 1u);
    EXPECT_NE(Lines()[0].find("folder in place of a file, left as it is: " + base::WideToNarrow(saves, CP_ACP)),
              std::string::npos)
        << Lines()[0];
  }
}

// An entry that fails after others were placed (its source file locked as
// the move reaches it, the last of the tree) undoes the whole placement: the
// target holds exactly the entries, bytes and attributes it held (the file
// replaced before comes back from aside, the folders made go), the source
// holds the whole tree again, and nothing waits for a later run.
TEST(MoveDirectoryTree, AnEntryFailingAfterOthersWerePlacedPutsTheTargetBackExactly) {
  struct LockLast {
    std::wstring source;
    std::wstring target;
    int files = 0;
    int seen = 0;
    ScopedFile lock;
    static void Run(void* context, const std::wstring& folder, const std::wstring& name) {
      LockLast& self = *static_cast<LockLast*>(context);
      if (++self.seen != self.files) return;
      const std::wstring from = self.source + folder.substr(self.target.size());
      self.lock.Reset(HoldOpen(from + name, FILE_SHARE_READ));
    }
  };
  MoveFixture f;
  ASSERT_TRUE(WriteWholeFile(f.source + L"\\data\\b.pak", "new b"));
  ASSERT_TRUE(CreateDirectoryW((f.target + L"\\data").c_str(), nullptr));
  ASSERT_TRUE(WriteWholeFile(f.target + L"\\data\\a.pak", "old pak"));
  ASSERT_TRUE(SetFileAttributesW((f.target + L"\\data\\a.pak").c_str(), FILE_ATTRIBUTE_READONLY));
  const auto target = testfs::TreeWithBytes(f.target);
  const auto source = testfs::TreeWithBytes(f.source);
  const DWORD readOnly = GetFileAttributesW((f.target + L"\\data\\a.pak").c_str());
  LockLast lockLast;
  lockLast.source = f.source;
  lockLast.target = f.target;
  lockLast.files = 4;
  down::SetMoveSeamForTest(&LockLast::Run, &lockLast);
  EXPECT_FALSE(down::MoveDirectoryTree(f.source, f.target));
  down::SetMoveSeamForTest(nullptr, nullptr);
  ASSERT_TRUE(lockLast.lock.valid()) << "the move never reached its last file";
  lockLast.lock.Close();
  EXPECT_EQ(target, testfs::TreeWithBytes(f.target));
  EXPECT_EQ(source, testfs::TreeWithBytes(f.source));
  EXPECT_EQ(GetFileAttributesW((f.target + L"\\data\\a.pak").c_str()), readOnly);
  EXPECT_FALSE(Exists(f.target + L"\\" + base::kDeferredWorkName));
  // With nothing locked the same tree goes in whole.
  EXPECT_TRUE(down::MoveDirectoryTree(f.source, f.target));
  EXPECT_EQ(ReadWholeFile(f.target + L"\\game.exe"), "new exe");
  f.ExpectBelowTopMoved();
}

// An item named by the short name of an entry of the target reaches that
// entry: the tree does not fit, and the move itself neither replaces the
// entry nor moves the item around it into it; the item stays in the source.
// Where the entry comes with the tree itself (its long-named item beside the
// short-named one), the two would be one entry of the target: the tree is
// placed whole (both items, as two entries) or not at all.
TEST(MoveDirectoryTree, AnItemNamedByAnotherNameOfAnEntryNeitherFitsNorReachesIt) {
  for (const testalias::AliasRow& row : testalias::kAliasRows) {
    if (row.where == testalias::LongEntryIn::kOtherPackage) continue;  // one tree here
    SCOPED_TRACE(row.what);
    TempFolder root;
    const std::wstring source = root.Wide(L"tmp");
    const std::wstring target = root.Wide(L"install");
    ASSERT_TRUE(CreateDirectoryW(source.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(target.c_str(), nullptr));
    const std::wstring shortName = testalias::ShortNameForRow(row, target, root.Wide(L"scratch"));
    ASSERT_FALSE(shortName.empty()) << "the volume makes no 8.3 names";
    // The item at the long entry's place, named by its short name.
    const std::wstring longEntry = row.longEntry;
    const size_t cut = longEntry.find_last_of(L'\\');
    const std::wstring parent = cut == std::wstring::npos ? L"" : longEntry.substr(0, cut + 1);
    if (!parent.empty()) {
      ASSERT_TRUE(CreateDirectoryW((source + L"\\" + parent).c_str(), nullptr));
    }
    const std::wstring item = source + L"\\" + parent + shortName;
    if (row.folder) {
      ASSERT_TRUE(CreateDirectoryW(item.c_str(), nullptr));
    }
    ASSERT_TRUE(WriteWholeFile(row.folder ? item + L"\\new.txt" : item, "new"));
    const bool inTree = row.where == testalias::LongEntryIn::kSameArchive;
    if (inTree) {
      // The long-named item made after the short-named one, as unpacked.
      const std::wstring longItem = source + L"\\" + longEntry;
      if (row.folder) {
        ASSERT_TRUE(CreateDirectoryW(longItem.c_str(), nullptr));
      }
      ASSERT_TRUE(WriteWholeFile(row.folder ? longItem + L"\\a.txt" : longItem, "long"));
    }
    ASSERT_TRUE(WriteWholeFile(source + L"\\ok.txt", "ok"));
    const auto before = testfs::TreeWithBytes(target);
    const auto tree = testfs::TreeWithBytes(source);

    if (!inTree) {
      base::WriteFolder heldSource;
      base::WriteFolder heldTarget;
      ASSERT_TRUE(heldSource.PrepareGiven(source));
      ASSERT_TRUE(heldTarget.PrepareGiven(target));
      EXPECT_FALSE(down::TreeFitsInto(heldSource, heldTarget));
    }
    const bool moved = down::MoveDirectoryTree(source, target);
    EXPECT_TRUE(!moved || inTree) << "placed over an entry reached by another name";
    if (moved) {
      EXPECT_EQ(tree, testfs::TreeWithBytes(target)) << "not placed whole";
    } else {
      EXPECT_EQ(before, testfs::TreeWithBytes(target)) << "placed in part";
      EXPECT_EQ(tree, testfs::TreeWithBytes(source));
    }
  }
}

// A tree on another volume (the host's memory file system under wine) is
// copied: each file into a fresh file in the held target folder, renamed
// onto its name, the original deleted.
TEST(MoveDirectoryTree, CopiesAcrossVolumes) {
  const std::wstring memory = L"Z:\\dev\\shm";
  if (GetFileAttributesW(memory.c_str()) == INVALID_FILE_ATTRIBUTES) GTEST_SKIP() << "no second volume";
  TempFolder other(memory);
  MoveFixture f;
  const std::wstring source = other.Wide(L"tmp");
  testfs::CopyTree(f.source, source);
  ASSERT_TRUE(SetFileAttributesW((source + L"\\data\\a.pak").c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_TRUE(down::MoveDirectoryTree(source, f.target));
  EXPECT_EQ(ReadWholeFile(f.target + L"\\game.exe"), "new exe");
  EXPECT_EQ(GetFileAttributesW((f.target + L"\\data\\a.pak").c_str()) & FILE_ATTRIBUTE_READONLY,
            static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));  // the attributes come along
  EXPECT_EQ(ReadWholeFile(f.target + L"\\data\\a.pak"), "new pak");
  EXPECT_EQ(ReadWholeFile(f.target + L"\\data\\maps\\m1.map"), "new map");
  EXPECT_EQ(testfs::Entries(f.target), (std::vector<std::wstring>{L"data", L"game.exe"}));
  EXPECT_EQ(testfs::Entries(source + L"\\data\\maps"), std::vector<std::wstring>{});
  EXPECT_FALSE(Exists(source + L"\\game.exe"));
  EXPECT_FALSE(Exists(source + L"\\data\\a.pak"));
}

TEST(MoveDirectoryTree, LockedSourceLeavesTheOldTargetInPlace) {
  MoveFixture f;
  const std::wstring exe = f.target + L"\\game.exe";
  ScopedFile busy(HoldOpen(f.source + L"\\game.exe", FILE_SHARE_READ));
  ASSERT_NE(busy.get(), INVALID_HANDLE_VALUE);
  EXPECT_FALSE(down::MoveDirectoryTree(f.source, f.target));
  busy.Close();
  // The target was free to go aside, but the new file could not follow:
  // the old file must still be there, not only under its ".del" name, and
  // nothing of the tree is placed around it.
  EXPECT_EQ(ReadWholeFile(exe), "old exe");
  EXPECT_FALSE(Exists(exe + L".del"));
  EXPECT_EQ(testfs::Entries(f.target), std::vector<std::wstring>{L"game.exe"});
  EXPECT_EQ(ReadWholeFile(f.source + L"\\data\\maps\\m1.map"), "new map");
}

// A link never carries the move elsewhere: one in the source tree (to a
// folder or to a file) is not moved (what it points to stays where it is),
// and one standing in the target where the tree has a folder is not written
// through. Either fails the move with a trace line, and nothing of the tree
// is placed.
TEST(MoveDirectoryTree, LinksAreNeitherMovedNorWrittenThrough) {
  const struct {
    const char* what;
    bool inSource;
    bool toAFile;  // a link to the outside file (wine shows it as a plain file)
    const char* traced;
  } kRows[] = {
      {"a link in the source tree", true, false, "link in the source not moved: "},
      {"a link to a file in the source tree", true, true, "in the source not moved: "},
      {"a link where the target expects a folder", false, false,
       "link in place of a folder, nothing written through it: "},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.what);
    MoveFixture f;
    const std::wstring victim = f.root.Wide(L"victim");
    ASSERT_TRUE(CreateDirectoryW(victim.c_str(), nullptr));
    ASSERT_TRUE(WriteWholeFile(victim + L"\\keep.txt", "keep"));
    const std::wstring linkFolder = row.inSource ? f.source : f.target;
    ASSERT_TRUE(row.toAFile ? testlinks::MakeFileLink(linkFolder, L"linked", L"../victim/keep.txt")
                            : testlinks::MakeFolderLink(linkFolder, L"linked", L"../victim"));
    if (!row.inSource) {
      ASSERT_TRUE(CreateDirectoryW((f.source + L"\\linked").c_str(), nullptr));
      ASSERT_TRUE(WriteWholeFile(f.source + L"\\linked\\new.txt", "new"));
    }
    const auto target = testfs::TreeWithBytes(f.target);
    Lines().clear();
    down::SetTraceSink(Collect);
    EXPECT_FALSE(down::MoveDirectoryTree(f.source, f.target));
    down::SetTraceSink(nullptr);

    EXPECT_EQ(target, testfs::TreeWithBytes(f.target));
    EXPECT_EQ(testfs::Entries(victim), std::vector<std::wstring>{L"keep.txt"});
    EXPECT_EQ(ReadWholeFile(victim + L"\\keep.txt"), "keep");
    if (row.inSource) {
      EXPECT_FALSE(Exists(f.target + L"\\linked"));
    } else {
      EXPECT_EQ(ReadWholeFile(f.source + L"\\linked\\new.txt"), "new");  // left in the source
    }
    EXPECT_EQ(ReadWholeFile(f.source + L"\\data\\maps\\m1.map"), "new map");
    ASSERT_EQ(Lines().size(), 1u);
    EXPECT_NE(Lines()[0].find(row.traced + base::WideToNarrow(linkFolder + L"\\linked", CP_ACP)), std::string::npos)
        << Lines()[0];
    testlinks::RemoveLink(linkFolder, L"linked");
  }
}

// Where and when a link to an outside folder takes the place of a target
// folder of the move.
enum class Plant {
  kBefore,             // planted before the move
  kSwappedHere,        // swapped in between two moves into it by this process (MoveFileExW)
  kSwappedByTheHost,   // the same by a host program, which wine's share checks do not bind
};

// The swap, run by the seam between two moves into the folder: before the
// second of its files moves, after the first landed.
struct FolderSwap {
  std::wstring parent;  // the folder that holds the swapped one
  std::wstring name;    // the swapped folder's name
  std::wstring link;    // where the link leads, relative to parent
  bool byHost = false;
  int seen = 0;
  bool tried = false;  // the seam reached the second move and tried the swap
  bool hostRan = false;
  bool swapped = false;

  static void Run(void* context, const std::wstring& folder, const std::wstring&) {
    FolderSwap& swap = *static_cast<FolderSwap*>(context);
    if (Upper(folder) != Upper(swap.parent + L"\\" + swap.name + L"\\") || ++swap.seen != 2) return;
    swap.tried = true;
    if (swap.byHost) {
      swap.hostRan = testlinks::RunHost(swap.parent, L"/bin/sh -c \"mv " + swap.name + L" " + swap.name +
                                                         L".real && ln -s " + swap.link + L" " + swap.name + L"\"");
      swap.swapped = swap.hostRan && testlinks::WaitUntil([&] { return testlinks::LinkStands(swap.parent, swap.name); });
      return;
    }
    const std::wstring swapped = swap.parent + L"\\" + swap.name;
    if (!MoveFileExW(swapped.c_str(), (swapped + L".real").c_str(), 0)) return;
    swap.swapped = testlinks::MakeFolderLink(swap.parent, swap.name, swap.link);
  }
};

// A target folder of the move (data, or data\maps below it) that a link to
// an outside folder takes the place of never carries the move there: a link
// planted before is not written through, a swap by this machine's programs
// is kept out by the folder's hold, and a file that a swap the hold does not
// bind sent elsewhere goes back to the source. The outside folder keeps its
// entries, bytes and attributes and nothing there waits for the restart; the
// move completes into real folders, or fails, undone as far as the real
// folders can be reached, and leaves in the source what it could not place.
TEST(MoveDirectoryTree, ATargetFolderLinkedOutsideNeverLeadsTheMoveThere) {
  const struct {
    const char* what;
    const wchar_t* folder;  // below the target
    Plant plant;
  } kRows[] = {
      {"data planted before", L"data", Plant::kBefore},
      {"data\\maps planted before", L"data\\maps", Plant::kBefore},
      {"data swapped between two moves", L"data", Plant::kSwappedHere},
      {"data\\maps swapped between two moves", L"data\\maps", Plant::kSwappedHere},
      {"data swapped by a host program", L"data", Plant::kSwappedByTheHost},
      {"data\\maps swapped by a host program", L"data\\maps", Plant::kSwappedByTheHost},
  };
  constexpr DWORD kSentinelAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.what);
    MoveFixture f;
    const std::wstring outside = f.root.Wide(L"outside");
    ASSERT_TRUE(CreateDirectoryW(outside.c_str(), nullptr));
    ASSERT_TRUE(WriteWholeFile(outside + L"\\keep.txt", "keep"));
    ASSERT_TRUE(SetFileAttributesW((outside + L"\\keep.txt").c_str(), kSentinelAttributes));
    const DWORD sentinelAttributes = GetFileAttributesW((outside + L"\\keep.txt").c_str());
    ASSERT_TRUE(WriteWholeFile(f.source + L"\\data\\b.pak", "new b"));
    ASSERT_TRUE(WriteWholeFile(f.source + L"\\data\\maps\\m2.map", "new m2"));
    const bool inMaps = std::wstring(row.folder) == L"data\\maps";
    const std::vector<std::pair<std::wstring, std::string>> files =
        inMaps ? std::vector<std::pair<std::wstring, std::string>>{{L"m1.map", "new map"}, {L"m2.map", "new m2"}}
               : std::vector<std::pair<std::wstring, std::string>>{{L"a.pak", "new pak"}, {L"b.pak", "new b"}};
    FolderSwap swap;
    swap.parent = inMaps ? f.target + L"\\data" : f.target;
    swap.name = inMaps ? L"maps" : L"data";
    swap.link = inMaps ? L"../../outside" : L"../outside";
    swap.byHost = row.plant == Plant::kSwappedByTheHost;
    if (inMaps || row.plant != Plant::kBefore) {
      ASSERT_TRUE(CreateDirectoryW((f.target + L"\\data").c_str(), nullptr));
    }
    if (row.plant == Plant::kBefore) {
      ASSERT_TRUE(testlinks::MakeFolderLink(swap.parent, swap.name, swap.link));
    } else {
      ASSERT_TRUE(CreateDirectoryW((f.target + L"\\data\\maps").c_str(), nullptr));
      down::SetMoveSeamForTest(&FolderSwap::Run, &swap);
    }
    const bool moved = down::MoveDirectoryTree(f.source, f.target);
    down::SetMoveSeamForTest(nullptr, nullptr);
    const bool linked = row.plant == Plant::kBefore || swap.swapped;
    if (row.plant != Plant::kBefore) {
      // The swap was tried between the two moves into the folder: a seam that
      // never fires would leave nothing tested.
      ASSERT_TRUE(swap.tried) << "the seam never reached the second move into the folder";
      if (swap.byHost && !swap.hostRan) {
        GTEST_SKIP() << "no host program to swap the folder";
      }
      EXPECT_EQ(swap.swapped, swap.byHost) << "a host program swaps the folder, this process cannot";
      EXPECT_EQ(Exists(swap.parent + L"\\" + swap.name + L".real"), swap.byHost)
          << "only a host program's swap moves the real folder aside";
    }

    EXPECT_EQ(testfs::Entries(outside), std::vector<std::wstring>{L"keep.txt"});
    EXPECT_EQ(ReadWholeFile(outside + L"\\keep.txt"), "keep");
    EXPECT_EQ(GetFileAttributesW((outside + L"\\keep.txt").c_str()), sentinelAttributes);
    for (const auto& op : RestartOperations()) {
      EXPECT_EQ(op.first.find(Upper(outside)), std::wstring::npos) << base::WideToNarrow(op.first, CP_ACP);
    }
    // This machine's programs cannot swap a folder the move holds. A move
    // that met the link is undone: the old file is back.
    EXPECT_EQ(moved, !linked);
    EXPECT_EQ(ReadWholeFile(f.target + L"\\game.exe"), linked ? "old exe" : "new exe");
    const std::wstring folder = swap.parent + L"\\" + swap.name;
    for (const auto& file : files) {
      SCOPED_TRACE(base::WideToNarrow(file.first, CP_ACP));
      if (!linked) {
        EXPECT_FALSE(testlinks::LinkStands(swap.parent, swap.name));
        EXPECT_EQ(ReadWholeFile(folder + L"\\" + file.first), file.second);
        continue;
      }
      // Placed in the real folder before the swap, or left in the source.
      const std::wstring inSource = f.source + L"\\" + row.folder + L"\\" + file.first;
      EXPECT_TRUE(ReadWholeFile(inSource) == file.second || ReadWholeFile(folder + L".real\\" + file.first) == file.second);
    }
    if (testlinks::LinkStands(swap.parent, swap.name)) testlinks::RemoveLink(swap.parent, swap.name);
  }
}

// Packages served by nginx under two bases: "cdn" holds 0\a.7z, "dl" holds
// another 0\a.7z and 1\b.7z, so a file's content tells which base served it.
class DownloadPackagesTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!testpeers::Available()) GTEST_SKIP() << "no loopback peers";
    const std::string unique = "packages-" + std::to_string(GetCurrentProcessId()) + "-" +
                               std::to_string(GetTickCount());
    served_ = base::NarrowToWide(testpeers::NginxRoot() + unique, CP_ACP);
    for (const wchar_t* folder : {L"", L"\\cdn", L"\\cdn\\0", L"\\dl", L"\\dl\\0", L"\\dl\\1"}) {
      ASSERT_TRUE(CreateDirectoryW((served_ + folder).c_str(), nullptr));
    }
    ASSERT_TRUE(WriteWholeFile(served_ + L"\\cdn\\0\\a.7z", "a from the cdn"));
    ASSERT_TRUE(WriteWholeFile(served_ + L"\\dl\\0\\a.7z", "a from the download host"));
    ASSERT_TRUE(WriteWholeFile(served_ + L"\\dl\\1\\b.7z", "b from the download host"));
    const std::wstring host = base::NarrowToWide(testpeers::BaseUrl("NGINX_PORT"), CP_ACP) + L"/" + base::NarrowToWide(unique, CP_ACP);
    sources_ = {host + L"/cdn", host + L"/dl", L"1"};
    saved_ = down::MutableTestSettings();
    down::MutableTestSettings().partStartPauseMs = 0;
    down::MutableTestSettings().threadStartGapMs = 0;
    down::SetActivePolicy(down::kPlayPolicy);
  }
  void TearDown() override {
    down::MutableTestSettings() = saved_;
    if (!served_.empty()) testfs::RemoveTree(served_);
  }

  std::wstring served_;
  down::PackageSources sources_;
  down::TestSettings saved_;
  TempFolder install_;
};

TEST_F(DownloadPackagesTest, FirstEntryFromTheCdnWhenTypeIsNotZero) {
  struct Case {
    const wchar_t* type;
    const char* expectedA;
  } cases[] = {{L"1", "a from the cdn"}, {L"0", "a from the download host"}, {L"", "a from the download host"}};
  int id = 7;
  for (const Case& c : cases) {
    SCOPED_TRACE(base::WideToNarrow(c.type, CP_ACP));
    sources_.type = c.type;
    EXPECT_EQ(down::DownloadPackages(install_.Wide(), {L"0\\a.7z", L"1\\b.7z"}, sources_, nullptr, id), 1);
    const std::wstring folder = install_.Wide(L"Download\\" + std::to_wstring(id));
    EXPECT_EQ(ReadWholeFile(folder + L"\\0-a.7z"), c.expectedA);
    EXPECT_EQ(ReadWholeFile(folder + L"\\1-b.7z"), "b from the download host");
    // The setting names the base written last: the one the unpack step reports.
    EXPECT_EQ(down::GetBaseUrl(), sources_.downloadBase);
    ++id;
  }
}

TEST_F(DownloadPackagesTest, InstallFolderWithTrailingBackslash) {
  EXPECT_EQ(down::DownloadPackages(install_.Wide() + L"\\", {L"0\\a.7z"}, sources_, nullptr, 0), 1);
  EXPECT_EQ(ReadWholeFile(install_.Wide(L"Download\\0\\0-a.7z")), "a from the cdn");
  // A one-entry plan with type 1 is served by the cdn alone, and names it.
  EXPECT_EQ(down::GetBaseUrl(), sources_.cdnBase);
}

TEST(DownloadPackages, EmptyInstallFolderIsRefused) {
  EXPECT_EQ(down::DownloadPackages(L"", {L"0\\a.7z"}, {L"http://127.0.0.1:1/c", L"http://127.0.0.1:1/d", L"1"},
                                   nullptr, 3),
            -1);
}

}  // namespace
