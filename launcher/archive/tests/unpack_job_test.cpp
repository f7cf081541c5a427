// The patch unpack job with ZrCompress.dll on the fixtures' patches.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "alias_rows.h"
#include "archive_test_support.h"
#include "base/folders.h"
#include "base/handles.h"
#include "base/write_folder.h"
#include "host_links.h"
#include "outside_folder.h"
#include "launcher/archive_client.h"
#include "launcher/launcher_env.h"
#include "launcher/unpack_job.h"
#include "message_window.h"
#include "restart_registry_turn.h"
#include "swap_seams.h"
#include "version_file.h"
#include "wine_share.h"

namespace {

using ziptest::Ansi;

struct FileNotice {
  int32_t percent;
  std::string path;
  int32_t id;
};

// Records the job's two messages as the main window would see them.
class JobWindow {
 public:
  JobWindow()
      : window_([this](UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
          std::lock_guard<std::mutex> hold(lock_);
          if (message == WM_UNPACK_FILE && lParam == kUnpackFileTag) {
            const auto* block = reinterpret_cast<const UnpackFileBlock*>(wParam);
            files_.push_back({block->percent, block->path, block->id});
            if (onFile_) onFile_();
          } else if (message == WM_UNPACK_PROGRESS && lParam == kUnpackProgressTag) {
            progress_.push_back(*reinterpret_cast<const UnpackProgressBlock*>(wParam));
          } else {
            return false;
          }
          *result = 0;
          return true;
        }) {}

  HWND get() const { return window_.get(); }
  std::vector<FileNotice> Files() {
    std::lock_guard<std::mutex> hold(lock_);
    return files_;
  }
  std::vector<UnpackProgressBlock> Progress() {
    std::lock_guard<std::mutex> hold(lock_);
    return progress_;
  }
  // Runs on the window's thread as each archive is announced (null: nothing).
  void OnFile(std::function<void()> onFile) {
    std::lock_guard<std::mutex> hold(lock_);
    onFile_ = std::move(onFile);
  }

 private:
  std::mutex lock_;
  std::function<void()> onFile_;
  std::vector<FileNotice> files_;
  std::vector<UnpackProgressBlock> progress_;
  testpeers::PumpedMessageWindow window_;
};

std::mutex g_traceLock;
std::vector<std::string> g_traces;

void RecordTrace(const char* line) {
  std::lock_guard<std::mutex> hold(g_traceLock);
  g_traces.push_back(line);
}

// A program folder (the job's destination) with Download\0 holding patches;
// the engine is loaded from the build's launcher folder unless a test puts
// the program folder elsewhere.
class UnpackJob : public ::testing::Test {
 protected:
  UnpackJob() {
    SetUnpackAnnouncePauseForTest(0);
    launcher::g_launcherTrace.Set(&RecordTrace);
    std::lock_guard<std::mutex> hold(g_traceLock);
    g_traces.clear();
  }
  ~UnpackJob() override {
    SetUnpackAnnouncePauseForTest(800);
    launcher::g_launcherTrace.Set(nullptr);
    launcher::SetVersionBytesWriterForTest(nullptr);
  }

  void SetUp() override { UseProgramFolder(program_.Wide()); }

  void UseProgramFolder(const std::wstring& folder) {
    folder_ = folder;
    CreateDirectoryW(folder_.c_str(), nullptr);
    CreateDirectoryW((folder_ + L"\\Download").c_str(), nullptr);
    CreateDirectoryW((folder_ + L"\\Download\\0").c_str(), nullptr);
  }

  // Copies a fixture patch into the download folder under name.
  std::wstring Patch(const std::wstring& fixture, const std::wstring& name) {
    const std::wstring path = folder_ + L"\\Download\\0\\" + name;
    EXPECT_TRUE(ziptest::CopyInto(ziptest::Fixture(L"patches\\" + fixture), path));
    return path;
  }
  std::wstring Garbage(const std::wstring& name) {
    const std::wstring path = folder_ + L"\\Download\\0\\" + name;
    EXPECT_TRUE(testfs::WriteWholeFile(path, "not an archive"));
    return path;
  }
  void Version(const std::string& text) { ASSERT_TRUE(testfs::WriteWholeFile(folder_ + L"\\version.dat", text)); }
  std::string Version() const { return testfs::ReadWholeFile(folder_ + L"\\version.dat"); }
  std::string Game(const std::wstring& relative) const { return testfs::ReadWholeFile(folder_ + L"\\" + relative); }

  int Run(std::vector<std::wstring> archives, int id = 0) {
    CMyUnrar job(std::move(archives), folder_, window_.get(), id);
    return job.Unpack();
  }
  // patch.txt of the game, as a running client holds it open with share.
  base::OwnedHandle HoldGameFile(DWORD share) {
    const std::wstring path = folder_ + L"\\patch.txt";
    EXPECT_TRUE(testfs::WriteWholeFile(path, "running"));
    return base::OwnedHandle(
        CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  }
  bool Traced(const std::string& line) {
    std::lock_guard<std::mutex> hold(g_traceLock);
    for (const std::string& t : g_traces) {
      if (t == line) return true;
    }
    return false;
  }

  testfs::TempFolder program_;
  std::wstring folder_;
  ziptest::ProgramFolderScope engine_{ziptest::LauncherDir()};
  JobWindow window_;
};

// A file that is no archive is deleted: at the expected length the list
// download would count it as done, so only its removal lets the next road
// fetch it again. Without an engine nothing is known of the patches: both stay.
TEST_F(UnpackJob, DeletesAFileThatIsNoArchiveOnlyWhenTheEngineSaysSo) {
  const struct {
    const char* what;
    bool engine;
  } rows[] = {{"with the engine", true}, {"without an engine", false}};
  int row = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    UseProgramFolder(program_.Wide(L"row" + std::to_wstring(++row)));
    ziptest::ProgramFolderScope engine(r.engine ? ziptest::LauncherDir() : folder_);
    Version("1003");
    const std::wstring first = Patch(L"1004.exe", L"1004.exe");
    const std::wstring second = Garbage(L"1006.exe");
    EXPECT_EQ(Run({first, second}), 0);  // the list was not unpacked whole
    EXPECT_EQ(testfs::Exists(first), !r.engine);
    EXPECT_EQ(testfs::Exists(second), !r.engine);
    EXPECT_EQ(Version(), r.engine ? "1004" : "1003");
    EXPECT_EQ(Game(L"patch.txt"), r.engine ? "patch 1004\r\n" : "<missing>");
  }
}

// A patch in the download folder that is a link to a file outside the
// program folder (no archive, so the job removes it): the link goes, the
// outside folder keeps its entries, bytes and attributes.
TEST_F(UnpackJob, RemovesAPatchThatLinksOutsideAsALink) {
  const std::wstring parent = program_.Wide().substr(0, program_.Wide().rfind(L'\\'));
  const std::wstring sibling = program_.Wide().substr(parent.size() + 1) + L"-outside";
  testlinks::OutsideFolder outside(parent + L"\\" + sibling);
  Version("1003");
  const std::wstring first = Patch(L"1004.exe", L"1004.exe");
  ASSERT_TRUE(testlinks::MakeFileLink(folder_ + L"\\Download\\0", L"1006.exe",
                                      L"../../../" + sibling + L"/" + testlinks::OutsideFolder::kSentinel));
  EXPECT_EQ(Run({first, folder_ + L"\\Download\\0\\1006.exe"}), 0);
  EXPECT_EQ("", outside.Changes());
  EXPECT_FALSE(testfs::Exists(folder_ + L"\\Download\\0\\1006.exe"));
  EXPECT_EQ(Version(), "1004");
}

TEST_F(UnpackJob, WritesTheVersionOfTheFileNameRule) {
  const struct {
    const wchar_t* fixture;
    const wchar_t* name;
    const char* before;
    const char* after;
  } cases[] = {
      {L"1006.exe", L"1005.exe", "1003", "1005"},
      {L"1006.exe", L"1005.exe", "1005", "1005"},
      {L"1005.patch", L"1005.patch", "1003", "1005"},   // read as 05.p before: fetched again and again
      {L"1006.exe", L"patch1006.exe", "1003", "1006"},  // 13 characters
      {L"v1007.exe", L"v1007.exe", "1003", "1003"},     // 9 characters: no version
      {L"1006.exe", L"9999.exe", "1003", "1003"},       // outside 1001 to 9998
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Ansi(c.name) + " over " + c.before);
    Version(c.before);
    {
      std::lock_guard<std::mutex> hold(g_traceLock);
      g_traces.clear();
    }
    const std::wstring archive = Patch(c.fixture, c.name);
    EXPECT_EQ(Run({archive}), 1);
    EXPECT_FALSE(testfs::Exists(archive));
    EXPECT_EQ(Version(), c.after);
    EXPECT_EQ(Traced("Write version.dat"), std::string(c.before) != c.after);
  }
}

TEST_F(UnpackJob, AFailedVersionWriteLeavesTheOldVersion) {
  Version("1003");
  launcher::SetVersionBytesWriterForTest([](HANDLE, const char*, DWORD) { return false; });
  EXPECT_EQ(Run({Patch(L"1004.exe", L"1004.exe")}), 1);
  EXPECT_EQ(Version(), "1003");
  EXPECT_EQ(ziptest::FilesUnder(folder_), (std::vector<std::wstring>{L"data\\common.bin", L"patch.txt",
                                                                        L"version.dat"}));
}

TEST_F(UnpackJob, AnnouncesEachArchiveAndReportsProgress) {
  const std::vector<std::wstring> archives = {Patch(L"1004.exe", L"1004.exe"), Patch(L"1006.exe", L"1005.exe"),
                                              Patch(L"1006.exe", L"1006.exe")};
  EXPECT_EQ(Run(archives, 7), 1);
  const auto files = window_.Files();
  ASSERT_EQ(files.size(), 3u);
  const int percents[] = {0, 33, 66};
  for (size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(files[i].percent, percents[i]);
    EXPECT_EQ(files[i].path, Ansi(archives[i]));
    EXPECT_EQ(files[i].id, 7);
  }
  uint64_t size = 0;
  ASSERT_EQ(GetArchiveUnpackedSize(Ansi(ziptest::Fixture(L"patches\\1006.exe")).c_str(), &size), kArchiveOk);
  const auto progress = window_.Progress();
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back().total, size);
  EXPECT_EQ(progress.back().done, size);
  for (const UnpackProgressBlock& block : progress) EXPECT_LE(block.done, block.total);
}

// A bad patch first, in the middle or last of three, unpacked in one job (the
// few-patch road) or one job per patch up to the first that fails (the
// many-patch road): the patches before it are placed and recorded; every
// later one stays in the download folder, and so does the bad one unless its
// own bytes failed (then it is deleted, to be downloaded again); nothing of
// it reaches the game; no temporary is left, not even one an interrupted run
// left.
TEST_F(UnpackJob, ABadPatchStopsTheListWhereTheLastWholePatchLeftTheGame) {
  const struct {
    const char* name;
    const wchar_t* fixture;
    bool deleted;
  } kinds[] = {{"cut in half", L"abc_cut.7z", true}, {"CRC error in b.txt", L"abc_crc.7z", true},
               {"hostile name after a, b, c", L"abc_hostile.7z", false}};
  const wchar_t* const goods[] = {L"1004.exe", L"1006.exe"};  // patch.txt: "patch 1004", "patch 1006"
  int row = 0;
  for (const bool jobPerPatch : {false, true}) {
    for (size_t bad = 0; bad < 3; ++bad) {
      for (const auto& kind : kinds) {
        SCOPED_TRACE(std::string(jobPerPatch ? "one job per patch, " : "one job, ") + kind.name + " at " +
                     std::to_string(bad));
        UseProgramFolder(program_.Wide(L"row" + std::to_wstring(++row)));
        Version("1003");
        ASSERT_TRUE(testfs::WriteWholeFile(folder_ + L"\\patch.txt", "old"));
        CreateDirectoryW((folder_ + L"\\PATCHDATE").c_str(), nullptr);
        ASSERT_TRUE(testfs::WriteWholeFile(folder_ + L"\\PATCHDATE\\zr~1A.tmp", "interrupted"));
        std::vector<std::wstring> archives;
        std::vector<std::wstring> expectedFiles = {L"patch.txt", L"version.dat"};
        for (size_t i = 0, good = 0; i < 3; ++i) {
          const std::wstring name = std::to_wstring(1004 + i) + L".exe";
          archives.push_back(Patch(i == bad ? kind.fixture : goods[good++], name));
          if (i > bad || (i == bad && !kind.deleted)) expectedFiles.push_back(L"Download\\0\\" + name);
        }
        if (bad > 0) expectedFiles.push_back(L"data\\common.bin");
        std::sort(expectedFiles.begin(), expectedFiles.end());

        std::vector<int> results;
        if (jobPerPatch) {
          for (const std::wstring& archive : archives) {
            results.push_back(Run({archive}));
            if (results.back() == 0) break;
          }
        } else {
          results.push_back(Run(archives));
        }
        std::vector<int> expectedResults(jobPerPatch ? bad : 0, 1);
        expectedResults.push_back(0);
        EXPECT_EQ(results, expectedResults);
        EXPECT_EQ(Version(), bad == 0 ? "1003" : std::to_string(1004 + bad - 1));
        EXPECT_EQ(Game(L"patch.txt"), bad == 0 ? "old" : bad == 1 ? "patch 1004\r\n" : "patch 1006\r\n");
        EXPECT_EQ(ziptest::FilesUnder(folder_), expectedFiles);
        EXPECT_FALSE(testfs::Exists(program_.Wide(L"evil.txt")));
      }
    }
  }
}

// Every file under folder with its bytes.
std::map<std::wstring, std::string> FilesWithBytes(const std::wstring& folder) {
  std::map<std::wstring, std::string> files;
  for (const std::wstring& file : ziptest::FilesUnder(folder)) {
    files[file] = testfs::ReadWholeFile(folder + L"\\" + file);
  }
  return files;
}

// The staging folder's short name, as the file system under test makes it
// (wine makes its own, not PATCHD~1), in the place of the stand-in SHORTNAM
// of the patch staging_short.7z.
void NameTheStagingFolderByItsShortName(const std::wstring& game, const std::wstring& archive) {
  const std::wstring staging = game + L"\\PATCHDATE";
  ASSERT_TRUE(CreateDirectoryW(staging.c_str(), nullptr));
  const std::wstring shortName = testalias::ShortNameOf(staging);
  ASSERT_FALSE(shortName.empty());
  ASSERT_NE(shortName, L"PATCHDATE") << "the volume makes no 8.3 names";
  ASSERT_TRUE(testalias::RenameInHeader(archive, L"SHORTNAM", shortName));
}

// The game (or the patch itself, after the short-named item) holds the
// row's long-named entry; the patch (replaced by the row's fixture) names it
// by its short name, beside ok.txt.
template <size_t kRow>
void NameAnEntryOfTheGameByItsShortName(const std::wstring& game, const std::wstring& archive) {
  const testalias::AliasRow& row = testalias::kAliasRows[kRow];
  const std::wstring shortName = testalias::ShortNameForRow(row, game, game + L"-scratch");
  ASSERT_FALSE(shortName.empty()) << "the volume makes no 8.3 names";
  ASSERT_TRUE(testalias::StageAliasArchive(row, ziptest::UpdateFixture(row.fixture), shortName, archive));
}

// Patches whose items lie below Download: another patch's archive in the
// downloads, a file in the unpack folder.
constexpr const wchar_t* kBelowDownloadFixtures[] = {L"work_download.7z", L"work_tmp.7z"};

template <size_t kFixture>
void PatchBelowDownload(const std::wstring&, const std::wstring& archive) {
  ASSERT_TRUE(ziptest::CopyInto(ziptest::UpdateFixture(kBelowDownloadFixtures[kFixture]), archive));
}

// A patch that cannot reach the game whole: it would turn a file of the game
// into a folder or a folder into a file (or write through a link), an item
// leads to the staging folder or the downloads by any of its names, or two
// of its items would be one entry of the game. It fails like any bad patch,
// before its first item moves or undone: the game is exactly as it was, the
// archive stays in the download folder and version.dat keeps the old version.
TEST_F(UnpackJob, APatchThatCannotBePlacedWholeLeavesTheGameAsItWas) {
  const struct {
    const char* what;
    const wchar_t* fixture;  // in the download folder as 1004.exe
    void (*arrange)(const std::wstring& game, const std::wstring& archive);
  } rows[] = {
      {"a file where the patch has a folder", L"1004.exe",  // data\common.bin
       [](const std::wstring& game, const std::wstring&) {
         ASSERT_TRUE(testfs::WriteWholeFile(game + L"\\patch.txt", "old"));
         ASSERT_TRUE(testfs::WriteWholeFile(game + L"\\data", "old data file"));
       }},
      {"a folder where the patch has a file", L"1004.exe",  // patch.txt
       [](const std::wstring& game, const std::wstring&) {
         ASSERT_TRUE(CreateDirectoryW((game + L"\\patch.txt").c_str(), nullptr));
         ASSERT_TRUE(testfs::WriteWholeFile(game + L"\\patch.txt\\keep.txt", "keep"));
       }},
      {"a link where the patch has a folder", L"1004.exe",
       [](const std::wstring& game, const std::wstring&) {
         ASSERT_TRUE(testfs::WriteWholeFile(game + L"\\patch.txt", "old"));
         const std::wstring victim = game + L"\\..\\victim";  // outside the game
         ASSERT_TRUE(CreateDirectoryW(victim.c_str(), nullptr));
         ASSERT_TRUE(testfs::WriteWholeFile(victim + L"\\keep.txt", "keep"));
         ASSERT_TRUE(testlinks::MakeFolderLink(game, L"data", L"../victim"));
       }},
      {"an item under PATCHDATE", L"staging_folder.7z",  // PATCHDATE\x.txt, ok.txt
       [](const std::wstring&, const std::wstring&) {}},
      {"an item named PATCHDATE", L"staging_file.7z",  // PATCHDATE, ok.txt
       [](const std::wstring&, const std::wstring&) {}},
      {"an item under PATCHDATE's short name", L"staging_short.7z",  // <short name>\lost.txt, keep.txt
       NameTheStagingFolderByItsShortName},
      {testalias::kAliasRows[0].what, L"1004.exe", NameAnEntryOfTheGameByItsShortName<0>},
      {testalias::kAliasRows[1].what, L"1004.exe", NameAnEntryOfTheGameByItsShortName<1>},
      {testalias::kAliasRows[2].what, L"1004.exe", NameAnEntryOfTheGameByItsShortName<2>},
      {testalias::kAliasRows[3].what, L"1004.exe", NameAnEntryOfTheGameByItsShortName<3>},
      {testalias::kAliasRows[4].what, L"1004.exe", NameAnEntryOfTheGameByItsShortName<4>},
      {"an item under Download\\0", L"1004.exe", PatchBelowDownload<0>},
      {"an item under Download\\tmp", L"1004.exe", PatchBelowDownload<1>},
  };
  int row = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    UseProgramFolder(program_.Wide(L"row" + std::to_wstring(++row)));
    Version("1003");
    const std::wstring archive = Patch(r.fixture, L"1004.exe");
    r.arrange(folder_, archive);
    const auto before = FilesWithBytes(folder_);

    EXPECT_EQ(Run({archive}), 0);
    EXPECT_EQ(Version(), "1003");
    EXPECT_TRUE(testfs::Exists(archive));
    EXPECT_EQ(FilesWithBytes(folder_), before);
    EXPECT_TRUE(ziptest::FilesUnder(folder_ + L"\\PATCHDATE").empty());
    const DWORD data = GetFileAttributesW((folder_ + L"\\data").c_str());
    if (base::IsReparsePoint(data)) testlinks::RemoveLink(folder_, L"data");
  }
}

// PATCHDATE renamed from this machine at each moment of its use (made as the
// job announces the archive) and a link to an outside folder put in its
// place: the rename is refused (the folder is held from its making to the
// job's end) and the patch is placed; the outside folder keeps its entries,
// bytes and attributes.
TEST_F(UnpackJob, TheStagingFolderIsNeverSwappedFromOutside) {
  using testlinks::SwapMoment;
  const struct {
    const char* what;
    SwapMoment moment;
  } rows[] = {
      {"just made", SwapMoment::kJustMade},
      {"before the first item", SwapMoment::kBeforeFirstItem},
      {"before the fit check", SwapMoment::kBeforeFitCheck},
      {"before the move", SwapMoment::kBeforeMove},
  };
  int row = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    UseProgramFolder(program_.Wide(L"row" + std::to_wstring(++row)));
    const testlinks::OutsideFolder outside(program_.Wide(L"outside" + std::to_wstring(row)));
    ASSERT_TRUE(outside.made());
    Version("1003");
    const std::wstring archive = Patch(L"1004.exe", L"1004.exe");
    testlinks::SwapAt swapAt{r.moment, {folder_, L"PATCHDATE", outside.path()}};
    window_.OnFile([&swapAt] { swapAt.At(SwapMoment::kJustMade); });
    base::SetWriteFolderSeamForTest(
        [](void* context, const std::wstring& name) {
          // The client's first temporary: the first item's bytes go there.
          if (name.compare(0, 3, L"zr~") == 0) static_cast<testlinks::SwapAt*>(context)->At(SwapMoment::kBeforeFirstItem);
        },
        &swapAt);
    int unpacked = 0;
    {
      const testlinks::DownloadSwapSeams seams(swapAt);
      unpacked = Run({archive});
    }
    window_.OnFile(nullptr);
    base::SetWriteFolderSeamForTest(nullptr, nullptr);

    if (testlinks::ExpectSwapRefused(swapAt, unpacked == 1, outside)) {
      EXPECT_EQ(Game(L"patch.txt"), "patch 1004\r\n");
    }
    testlinks::RemoveLinksUnder(folder_);
  }
}

// Temporaries of an extraction cut short by the process's end: in the
// staging folder, and beside the targets where an earlier build extracted
// straight into the game.
TEST_F(UnpackJob, RemovesTheTemporariesAnInterruptedRunLeft) {
  CreateDirectoryW((folder_ + L"\\PATCHDATE").c_str(), nullptr);
  CreateDirectoryW((folder_ + L"\\data").c_str(), nullptr);
  for (const wchar_t* left : {L"PATCHDATE\\zr~A0.tmp", L"zr~16b.tmp", L"data\\zr~2.tmp", L"zr~notes.txt"}) {
    ASSERT_TRUE(testfs::WriteWholeFile(folder_ + L"\\" + left, "left"));
  }
  EXPECT_EQ(Run({Patch(L"1004.exe", L"1004.exe")}), 1);
  EXPECT_EQ(ziptest::FilesUnder(folder_),
            (std::vector<std::wstring>{L"data\\common.bin", L"patch.txt", L"version.dat", L"zr~notes.txt"}));
}

TEST_F(UnpackJob, AnEmptyListAnnouncesNothing) {
  EXPECT_EQ(Run({}), 0);
  EXPECT_TRUE(window_.Files().empty());
}

TEST_F(UnpackJob, ALockedTargetGoesThroughStagingAndIsMovedAside) {
  testsupport::RestartRegistryTurn turn;
  base::OwnedHandle running = HoldGameFile(FILE_SHARE_READ | FILE_SHARE_DELETE);
  ASSERT_TRUE(running.valid());
  const std::wstring archive = Patch(L"1004.exe", L"1004.exe");
  EXPECT_EQ(Run({archive}), 1);
  running.Reset();
  EXPECT_FALSE(testfs::Exists(archive));
  EXPECT_EQ(Game(L"patch.txt"), "patch 1004\r\n");
  EXPECT_FALSE(testfs::Exists(folder_ + L"\\patch.txt.del"));  // set aside, deleted once the patch was in
  EXPECT_EQ(Version(), "1004");
  EXPECT_TRUE(ziptest::FilesUnder(folder_ + L"\\PATCHDATE").empty());
}

// Neither replaced nor set aside: the new file waits beside the target, out
// of the staging folder that the job empties, and the patch counts as
// unpacked; the next job puts it in place before anything else.
TEST_F(UnpackJob, ATargetHeldWithoutSharingWaitsForTheNextJob) {
  testsupport::RestartRegistryTurn turn;
  Version("1003");
  base::OwnedHandle running = HoldGameFile(FILE_SHARE_READ);
  ASSERT_TRUE(running.valid());
  const std::wstring archive = Patch(L"1004.exe", L"1004.exe");
  EXPECT_EQ(Run({archive}), 1);
  running.Reset();
  EXPECT_FALSE(testfs::Exists(archive));
  EXPECT_EQ(Game(L"patch.txt"), "running");
  EXPECT_EQ(Game(L"patch.txt.waiting"), "patch 1004\r\n");
  EXPECT_EQ(Version(), "1004");
  EXPECT_TRUE(ziptest::FilesUnder(folder_ + L"\\PATCHDATE").empty());
  Run({});
  EXPECT_EQ(Game(L"patch.txt"), "patch 1004\r\n");
  EXPECT_FALSE(testfs::Exists(folder_ + L"\\patch.txt.waiting"));
}

TEST_F(UnpackJob, StaleStagingFilesNeverReachTheGame) {
  testsupport::RestartRegistryTurn turn;
  CreateDirectoryW((folder_ + L"\\PATCHDATE").c_str(), nullptr);
  ASSERT_TRUE(testfs::WriteWholeFile(folder_ + L"\\PATCHDATE\\stale.txt", "from a failed patch"));
  base::OwnedHandle running = HoldGameFile(FILE_SHARE_READ | FILE_SHARE_DELETE);
  ASSERT_TRUE(running.valid());
  EXPECT_EQ(Run({Patch(L"1004.exe", L"1004.exe")}), 1);
  running.Reset();
  EXPECT_EQ(Game(L"patch.txt"), "patch 1004\r\n");
  EXPECT_FALSE(testfs::Exists(folder_ + L"\\stale.txt"));
}

TEST_F(UnpackJob, WorksInALauncherFolderWithAnAnsiLetter) {
  const std::wstring folder = program_.Wide(L"Tarvek \u00fc");
  UseProgramFolder(folder);
  ASSERT_TRUE(ziptest::CopyInto(ziptest::LauncherDir() + L"\\ZrCompress.dll", folder + L"\\ZrCompress.dll"));
  ziptest::ProgramFolderScope engine(folder);
  Version("1003");
  EXPECT_EQ(Run({Patch(L"1004.exe", L"1004.exe")}), 1);
  EXPECT_EQ(Game(L"patch.txt"), "patch 1004\r\n");
  EXPECT_EQ(Version(), "1004");
}

// A launcher on a share (\\server\share\...): with the target locked the
// patch goes through the staging folder, and version.dat is written, both
// on the share.
TEST_F(UnpackJob, WorksInALauncherFolderOnAShare) {
  testshare::WineShare share;
  ASSERT_TRUE(share.Available()) << "wine maps no share for the test";
  testfs::TempFolder onShare(share.Unc());
  UseProgramFolder(onShare.Wide());
  testsupport::RestartRegistryTurn turn;
  Version("1003");
  base::OwnedHandle running = HoldGameFile(FILE_SHARE_READ | FILE_SHARE_DELETE);
  ASSERT_TRUE(running.valid());
  EXPECT_EQ(Run({Patch(L"1004.exe", L"1004.exe")}), 1);
  running.Reset();
  EXPECT_EQ(Game(L"patch.txt"), "patch 1004\r\n");
  EXPECT_EQ(Version(), "1004");
  // Nothing went to the same path on the current drive (the share's name
  // with one leading backslash).
  EXPECT_FALSE(testfs::Exists(folder_.substr(1)));
}

// A hard link planted at version.dat's temporary name, a second name of a
// file outside the program folder: that file keeps its bytes, and
// version.dat becomes a file of its own with the new number.
TEST(VersionFile, AHardLinkAtTheTemporaryLeavesTheOutsideFileAlone) {
  testfs::TempFolder folder;
  testfs::TempFolder outside;
  ASSERT_TRUE(testfs::WriteWholeFile(outside.Wide(L"victim.txt"), "VICTIM DATA"));
  ASSERT_TRUE(CreateHardLinkW(folder.Wide(L"version.dat.new").c_str(), outside.Wide(L"victim.txt").c_str(), nullptr));
  ASSERT_TRUE(launcher::WriteVersionFile(folder.Wide(L"version.dat"), 1005));
  EXPECT_EQ("VICTIM DATA", testfs::ReadWholeFile(outside.Wide(L"victim.txt")));
  EXPECT_EQ("1005", testfs::ReadWholeFile(folder.Wide(L"version.dat")));
  base::OwnedHandle written(CreateFileW(folder.Wide(L"version.dat").c_str(), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, 0, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  ASSERT_TRUE(GetFileInformationByHandle(written.get(), &info));
  EXPECT_EQ(1u, info.nNumberOfLinks);
}

TEST(PatchArchive, LiesInTheJobsDownloadFolder) {
  wchar_t saved[launcher::kLauncherPathMax];
  wcscpy(saved, g_szDownloadFolder);
  wcscpy(g_szDownloadFolder, L"C:\\Game\\Download");
  EXPECT_EQ(PatchArchivePath(L"http://patch.example/tarvek/1005.exe", 0), L"C:\\Game\\Download\\0\\1005.exe");
  EXPECT_EQ(PatchArchivePath(L"1006.exe", 3), L"C:\\Game\\Download\\3\\1006.exe");
  wcscpy(g_szDownloadFolder, saved);
}

}  // namespace
