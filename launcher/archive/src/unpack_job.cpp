#include "launcher/unpack_job.h"

#include <atomic>
#include <cstdio>
#include <cwchar>

#include "base/folders.h"
#include "base/bounded_copy.h"
#include "base/deferred_work.h"
#include "base/handles.h"
#include "base/path_join.h"
#include "base/text.h"
#include "base/write_folder.h"
#include "download/tree_fit.h"
#include "download/update_core.h"
#include "launcher/archive_client.h"
#include "launcher/launcher_env.h"
#include "launcher/patch_version.h"
#include "version_file.h"

namespace {

constexpr DWORD kAnnouncePauseMs = 800;
std::atomic<DWORD> g_announcePauseMs{kAnnouncePauseMs};

constexpr wchar_t kStagingName[] = L"PATCHDATE";
// The downloads' folder in the program folder (g_szDownloadFolder).
constexpr wchar_t kDownloadName[] = L"Download";
constexpr int kFirstVersion = 1001;
constexpr int kLastVersion = 9998;

// The file name behind the path's last separator.
std::wstring ArchiveFileName(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

}  // namespace

// ---- CDeCompressProgress

CDeCompressProgress::CDeCompressProgress(HWND window) : m_hWnd(window), m_pBlock(new UnpackProgressBlock{}) {}

CDeCompressProgress::~CDeCompressProgress() = default;

void CDeCompressProgress::SetTotal(uint64_t total) {
  m_nTotal = total;
  m_pBlock->total = total;
}

intptr_t CDeCompressProgress::SetCompleted(const uint64_t* done) {
  m_nDone = done ? *done : 0;
  m_pBlock->done = m_nDone;
  return SendMessageW(m_hWnd, WM_UNPACK_PROGRESS, reinterpret_cast<WPARAM>(m_pBlock.get()), kUnpackProgressTag);
}

// ---- CMyUnrar

CMyUnrar::CMyUnrar(std::vector<std::wstring> files, std::wstring folder, HWND window, int id)
    : m_arrFiles(std::move(files)), m_strFolder(std::move(folder)), m_hWnd(window), m_nId(id) {}

CMyUnrar::~CMyUnrar() = default;

int CMyUnrar::Unpack() {
  UnpackFileBlock block{};
  CDeCompressProgress progress(m_hWnd);
  // The patches of one job need blocks of the same sizes: the engine stays
  // loaded for the whole list and keeps them from one archive to the next.
  const ArchiveEngineHold engine;
  const std::wstring versionFile = base::JoinUnderFolder(m_strFolder, L"version.dat");
  // The paths go to the archive client as 8-bit text in the ANSI code page.
  const std::string folder8 = base::WideToNarrow(m_strFolder, CP_ACP);
  // The program folder is opened as named; the staging folder is made (or
  // found) in it as a real folder, never a link, and held from here to the
  // job's end, through every extraction, fit check, move and emptying: no
  // other program can rename it or swap a link in its place meanwhile. What
  // a run ended by the process's end left in it, the client's temporaries
  // among them, goes now.
  base::WriteFolder program;
  base::WriteFolder stagingHeld;
  const bool ready = program.PrepareGiven(m_strFolder) &&
                     (base::PrepareEmptyChild(program, kStagingName, &stagingHeld), stagingHeld.prepared());
  // Files an earlier placement left waiting (their targets were in use)
  // take their places before any patch is placed over them.
  if (ready) base::CompleteDeferredWork(program);
  const size_t count = m_arrFiles.size();
  size_t unpacked = 0;
  for (size_t i = 0; i < count; ++i) {
    const std::wstring& archive = m_arrFiles[i];
    const std::string archive8 = base::WideToNarrow(archive, CP_ACP);
    block.id = m_nId;
    base::CopyInto(block.path, std::string_view(archive8));
    block.percent = static_cast<int32_t>(i * 100 / count);
    SendMessageW(m_hWnd, WM_UNPACK_FILE, reinterpret_cast<WPARAM>(&block), kUnpackFileTag);
    Sleep(g_announcePauseMs.load());

    // Each patch builds on the one before: after a failed one, the later
    // ones would leave the game mixed and version.dat past the gap.
    bool damaged = false;
    if (!ready || !PlacePatch(archive8, program, stagingHeld, folder8, &progress, &damaged)) {
      // At the expected length it would count as downloaded on every later
      // road: only its removal lets the next road fetch it again.
      if (damaged) base::RemoveUnder(m_strFolder, archive);
      break;
    }
    ++unpacked;
    base::RemoveUnder(m_strFolder, archive);  // a link at its name goes as a link
    const int old = launcher::ReadVersionFile(versionFile);
    const int version = PatchVersionFromFileName(ArchiveFileName(archive));
    if (version >= kFirstVersion && version <= kLastVersion && version != old &&
        launcher::WriteVersionFile(versionFile, version)) {
      DebugTrace(L"Write version.dat");
    }
  }
  m_arrFiles.clear();
  return count > 0 && unpacked == count ? 1 : 0;
}

bool CMyUnrar::PlacePatch(const std::string& archive8, const base::WriteFolder& program,
                          const base::WriteFolder& staging, const std::string& folder8, ISevenZipCallback* progress,
                          bool* damaged) {
  uint64_t total = 0;
  if (GetArchiveUnpackedSize(archive8.c_str(), &total, damaged) != kArchiveOk) return false;
  const std::wstring stagingPath = base::JoinUnderFolder(m_strFolder, kStagingName);
  // Files an earlier archive left in the staging folder must not be moved
  // into the game with this one.
  bool placed = base::EmptyFolder(staging) &&
                UnpackArchiveInto(staging, archive8.c_str(), progress, damaged) == kArchiveOk;
  if (placed) {
    // Temporaries an interrupted direct extraction left beside the targets.
    RemoveArchiveTemporaries(folder8.c_str(), archive8.c_str());
    // The staging folder lies in the program folder: each file is renamed.
    // An item that would land on the staging folder itself (moved onto the
    // folder it is moved from) or on the downloads is refused like one with
    // a hostile name. The move places the patch whole or undoes it; a patch
    // that would change a file into a folder or a folder into a file is
    // refused before its first item moves.
    placed = !down::ReachesAWorkFolder(staging, program, {kStagingName, kDownloadName}) &&
             down::TreeFitsInto(staging, program) && down::MoveDirectoryTree(staging, program);
  }
  base::EmptyFolder(staging);
  return placed;
}

std::wstring PatchArchivePath(std::wstring_view url, int id) {
  return std::wstring(g_szDownloadFolder) + L"\\" + std::to_wstring(id) + L"\\" + std::wstring(PatchFileName(url));
}

void SetUnpackAnnouncePauseForTest(DWORD milliseconds) { g_announcePauseMs = milliseconds; }
