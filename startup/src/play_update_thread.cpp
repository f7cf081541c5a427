// The update thread: end the game clients, download, unpack and place the
// plan's packages, shortcut, STARTUP, game start.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <tlhelp32.h>

#include <cstdio>
#include <string>
#include <vector>

#include "download/base_url.h"
#include "download/down_api.h"
#include "download/failure.h"
#include "download/trace.h"
#include "base/deferred_work.h"
#include "base/folders.h"
#include "base/write_folder.h"
#include "base/process_start.h"
#include "base/text.h"
#include "download/tree_fit.h"
#include "download/update_core.h"
#include "archive/archive_extract.h"
#include "startup/file_hash.h"
#include "startup/game_update.h"
#include "startup/play_engine.h"
#include "startup/play_process.h"
#include "startup/play_registry.h"
#include "startup/play_reports.h"
#include "startup/play_state.h"
#include "startup/play_test_settings.h"
#include "base/handles.h"
#include "base/path_join.h"

namespace {

// The install's folder of downloads and unpacking.
const wchar_t kDownloadFolder[] = L"Download";
// Under Download\tmp: the packages that unpacked whole, moved over the install
// folder at the end; and one staging folder per package while it unpacks.
const wchar_t kPlacedFolder[] = L"placed";
const wchar_t kStagingPrefix[] = L"unpack-";

// A COM interface pointer, released on destruction.
template <typename T>
class ComRef {
 public:
  ComRef() = default;
  ~ComRef() {
    if (p_) p_->Release();
  }
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  T* get() const { return p_; }
  T** out() { return &p_; }
  T* operator->() const { return p_; }

 private:
  T* p_ = nullptr;
};

// COM for the calling thread for the scope. A thread already in the other
// apartment kind (RPC_E_CHANGED_MODE) can still use COM; any other failure is
// traced, since the shortcut then fails without another word.
class ComScope {
 public:
  ComScope() {
    const HRESULT started = CoInitialize(nullptr);
    ok_ = SUCCEEDED(started);
    if (!ok_ && started != RPC_E_CHANGED_MODE) {
      down::DownloadLog("COM not initialised: 0x%08lx\n", static_cast<unsigned long>(started));
    }
  }
  ~ComScope() {
    if (ok_) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  bool ok_ = false;
};

// The longest target a shell link holds (its path field is MAX_PATH wide;
// a longer one is stored cut or broken).
constexpr size_t kLinkTargetMaxChars = MAX_PATH - 1;
// A shortcut file is a few hundred bytes; its whole save is kept in memory.
constexpr ULONGLONG kShortcutBytesMax = 64 * 1024;

// Traces a failed step of a shortcut's making: nothing else reports a
// shortcut missing after a successful update. True when result succeeded.
bool LinkStepSucceeded(const char* step, HRESULT result, const std::wstring& link) {
  if (SUCCEEDED(result)) return true;
  down::DownloadLog("shortcut %s failed: 0x%08lx %s\n", step, static_cast<unsigned long>(result),
                    base::WideToNarrow(link, CP_ACP).c_str());
  return false;
}

// True when the link object holds a path after SetPath. The shell link drops
// a target it cannot take while still answering with a success code (one
// with a quote inside it leaves no path at all) and would then save a
// shortcut that opens nothing. The path it holds is the target in its full
// form, so it is not compared with the target's spelling.
bool LinkHasPath(IShellLinkW& link) {
  wchar_t held[MAX_PATH] = {};
  return link.GetPath(held, MAX_PATH, nullptr, SLGP_RAWPATH) == S_OK && held[0] != L'\0';
}

// The bytes a persistent object saves, through a stream in memory.
HRESULT SaveToBytes(IPersistStream& object, std::string* bytes) {
  ComRef<IStream> stream;
  HRESULT result = CreateStreamOnHGlobal(nullptr, TRUE, stream.out());
  if (FAILED(result)) return result;
  result = object.Save(stream.get(), TRUE);
  if (FAILED(result)) return result;
  STATSTG stat{};
  result = stream->Stat(&stat, STATFLAG_NONAME);
  if (FAILED(result)) return result;
  if (stat.cbSize.QuadPart > kShortcutBytesMax) return E_OUTOFMEMORY;
  bytes->assign(static_cast<size_t>(stat.cbSize.QuadPart), '\0');
  LARGE_INTEGER start{};
  result = stream->Seek(start, STREAM_SEEK_SET, nullptr);
  if (FAILED(result)) return result;
  ULONG got = 0;
  result = stream->Read(&(*bytes)[0], static_cast<ULONG>(bytes->size()), &got);
  if (FAILED(result)) return result;
  return got == bytes->size() ? S_OK : E_FAIL;
}

// Writes bytes as name in folder (an existing folder, held as named): into
// a fresh file of the folder, then renamed onto name, so whatever stands at
// name (a link, one name of a shared file) is replaced as a name. A failure
// as an HRESULT for the trace.
HRESULT WriteShortcutFile(const std::wstring& folder, const std::wstring& name, const std::string& bytes) {
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);  // a folder missing is not made
  }
  base::WriteFolder held;
  if (!held.PrepareGiven(folder)) return HRESULT_FROM_WIN32(GetLastError());
  const std::wstring fresh = name + L".new";
  base::OwnedHandle file(held.Open(fresh, base::WriteOpen::kFresh,
                                   base::WriteAccess{GENERIC_WRITE | DELETE, 0, FILE_ATTRIBUTE_NORMAL}));
  if (!file.valid()) return HRESULT_FROM_WIN32(GetLastError());
  DWORD written = 0;
  if (!WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
      written != bytes.size() || !held.NameOpenFile(file.get(), name)) {
    const DWORD error = GetLastError();
    file.Reset();
    held.Delete(fresh);
    return HRESULT_FROM_WIN32(error);
  }
  return S_OK;
}

std::wstring GameClientName() {
  const std::wstring& name = CurrentPlayTestSettings().gameClientName;
  return name.empty() ? std::wstring(kGameClientName) : name;
}

std::wstring DesktopFolder() {
  const std::wstring& forced = CurrentPlayTestSettings().desktopFolder;
  if (!forced.empty()) return forced;
  wchar_t path[MAX_PATH] = {};
  const HRESULT found = SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT, path);
  if (FAILED(found)) {
    // Traced: a shortcut missing after a successful update is otherwise unexplained.
    down::DownloadLog("desktop folder not found: 0x%08lx\n", static_cast<unsigned long>(found));
    return L"";
  }
  return path;
}

// What became of one package of the plan in the unpack step.
enum class PackageFate {
  kMerged,   // unpacked whole and merged whole into placed
  kDamaged,  // its own bytes failed (ExtractOutcome::kDamaged): nothing of it is placed
  kFailed,   // not unpacked for another reason (not opened, writing, not now: the
             // reader short of memory): nothing of it is placed, the archive stays
  kRefused,  // unpacked whole, but it does not fit the install or the packages
             // merged before it: left out whole
  kBroken,   // its merge into placed stopped part way: placed no longer
             // holds whole packages only
};

// Unpacks one package into a staging folder of its own and merges it into
// placed only when every item of it was written and its tree fits by kind
// both the packages merged before it (placed) and the install: a package
// that fails part way, or that would turn a file into a folder or a folder
// into a file or go through a link, is left out whole (its staging folder is
// deleted). The staging folder is made fresh in tmp and held from its making
// to its emptying, so no other program can swap it for a link meanwhile; it
// cannot be made (a name standing there, a link among them): kFailed.
PackageFate UnpackIntoPlaced(const std::wstring& archive, const base::WriteFolder& tmp, const std::wstring& stagingName,
                             const base::WriteFolder& placed, const base::WriteFolder& install) {
  PackageFate fate = PackageFate::kFailed;
  {
    base::WriteFolder staging;
    if (!staging.CreateChild(tmp, stagingName)) return PackageFate::kFailed;
    const ExtractOutcome outcome = ExtractArchiveWhole(archive.c_str(), staging);
    if (outcome == ExtractOutcome::kDamaged) fate = PackageFate::kDamaged;
    if (outcome == ExtractOutcome::kDone) {
      // An item reaching Download (the downloads, the unpack and merge
      // folders) would be placed into this run's own work: left out whole.
      if (down::ReachesAWorkFolder(staging, install, {kDownloadFolder}) || !down::TreeFitsInto(staging, placed) ||
          !down::TreeFitsInto(staging, install)) {
        fate = PackageFate::kRefused;
      } else {
        fate = down::MoveDirectoryTree(staging, placed) ? PackageFate::kMerged : PackageFate::kBroken;
      }
    }
    base::EmptyFolder(staging);  // emptied while still held
  }
  // The empty folder goes, entered again from tmp: a link swapped in once the
  // hold ended is removed as a link, never followed.
  base::RemoveFolderTree(tmp, stagingName);
  return fate;
}

// The unpack of one package, reported under the failure-record lock as a hook
// call (its own failed tries report nothing): success only for a package
// merged whole. Only a damaged package is removed from archives, its checked
// download folder, here: a merged one goes once it is placed, and any other
// stays for the next try.
void ReportUnpack(const std::wstring& localName, const std::wstring& archive, const base::WriteFolder& archives,
                  PackageFate fate) {
  down::FailureRecordLock lock;
  down::DownFailureInfo& info = down::DownFailureRecord();
  info.file = localName;
  info.hash = HashFile(base::WideToNarrow(archive, CP_ACP).c_str());
  info.msg = fate == PackageFate::kMerged ? L"decompress success" : L"decompress fail";
  info.url = down::GetBaseUrl();
  // A damaged archive goes: at the expected length it would count as
  // downloaded at every later check, which plans its package again, so only
  // its removal lets the next update fetch it afresh.
  if (fate == PackageFate::kDamaged) archives.Remove(localName);
  down::FailureHookScope hookCall;
  ReportDownFailure();
}

// The game start and the end of the process: code 1 when the game did not start.
void StartGameAndExit(IPlayUi& ui, bool deleteOldCopy) {
  const bool started = StartGameClient();
  // Whatever stands at the name goes as a name: a link there is removed, never followed.
  base::WriteFolder install;
  if (deleteOldCopy && install.PrepareGiven(InstallFolder)) install.Remove(L"play_tmp.exe");
  ui.ExitNow(started ? 0 : 1);
}

}  // namespace

int EndGameClients(IPlayUi& ui, const std::wstring& processName) {
  EnablePrivilege(SE_DEBUG_NAME);
  base::OwnedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot.valid()) return 0;
  std::vector<DWORD> clients;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
    if (_wcsicmp(entry.szExeFile, processName.c_str()) == 0) clients.push_back(entry.th32ProcessID);
  }
  if (clients.empty()) return 1;
  if (ui.ShowBox(ReadLanguageText(kTextUpdating), kRetryBox) != IDOK) return -1;
  for (const DWORD id : clients) {
    Sleep(kClientEndPauseMs);
    base::OwnedHandle process(OpenProcess(PROCESS_TERMINATE, FALSE, id));
    if (process.valid()) TerminateProcess(process.get(), 0);
  }
  return 1;
}

bool UnpackPackages(const std::wstring& installFolder, HWND dialog, int id) {
  if (installFolder.empty()) return false;
  // The install folder is opened as named; Download, tmp, the download
  // folder and placed are reached from it by name, each held until the end:
  // a link in place of any of them (one that could not be removed, or one
  // swapped in during the unpack) is never unpacked into, and none can be
  // renamed or swapped while held. What an earlier, aborted run left in tmp
  // is removed, so only this run's packages are placed; links planted there
  // are removed as links, never followed. placed is made fresh by this run.
  base::WriteFolder install;
  base::WriteFolder download;
  base::WriteFolder tmpHeld;
  base::WriteFolder placed;
  if (!install.PrepareGiven(installFolder) || !download.PrepareChild(install, kDownloadFolder)) return false;
  base::PrepareEmptyChild(download, L"tmp", &tmpHeld);
  if (!tmpHeld.prepared() || !placed.CreateChild(tmpHeld, kPlacedFolder)) return false;
  // Files an earlier placement left waiting (their targets were in use)
  // take their places before any package is placed over them.
  base::CompleteDeferredWork(install);
  // The packages are removed from their download folder, held as well.
  base::WriteFolder archives;
  if (!archives.PrepareChild(download, std::to_wstring(id))) return false;
  // The packages merged whole into placed, whose archives go once placed.
  std::vector<std::wstring> merged;
  bool refused = false;  // a sound package was left out: the update is not complete
  bool broken = false;   // placed holds part of a package: nothing may be placed
  int k = 0;
  for (const std::wstring& key : UpdatePlan) {
    std::wstring localName = key;
    for (wchar_t& c : localName) {
      if (c == L'\\') c = L'-';
    }
    const std::wstring archive = installFolder + L"\\Download\\" + std::to_wstring(id) + L"\\" + localName;
    WriteLanguageText(kTextGameIsDowning, localName);
    SendMessageW(dialog, WM_UNPACK_PROGRESS, 0, kUnpackProgressTag);
    const std::wstring stagingName = kStagingPrefix + std::to_wstring(k++);
    const PackageFate fate = UnpackIntoPlaced(archive, tmpHeld, stagingName, placed, install);
    if (fate == PackageFate::kMerged) merged.push_back(localName);
    refused = refused || fate == PackageFate::kRefused;
    broken = broken || fate == PackageFate::kBroken;
    ReportUnpack(localName, archive, archives, fate);
  }
  // Each package was checked against the install before it merged; the tree
  // is checked once more as a whole, since a tree that does not fit would be
  // placed around the refused item and leave the game half old, half new.
  // Nothing is placed from a placed folder that holds part of a package.
  if (broken || !down::TreeFitsInto(placed, install) || !down::MoveDirectoryTree(placed, install)) {
    return false;
  }
  // Placed whole: only now are their archives no longer needed.
  for (const std::wstring& name : merged) archives.Remove(name);
  return !refused;
}

bool CreateShellLink(const std::wstring& target, const std::wstring& folder, const std::wstring& linkName,
                     WORD hotKey, const std::wstring& description, int showCommand) {
  if (folder.empty()) return false;
  const std::wstring path = folder + L"\\" + linkName;
  if (target.empty() || target.size() > kLinkTargetMaxChars) {
    down::DownloadLog("shortcut target refused (%u characters) %s\n", static_cast<unsigned>(target.size()),
                      base::WideToNarrow(path, CP_ACP).c_str());
    return false;
  }
  ComRef<IShellLinkW> link;
  if (!LinkStepSucceeded("object", CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                                    reinterpret_cast<void**>(link.out())),
                         path)) {
    return false;
  }
  ComRef<IPersistStream> persist;
  if (!LinkStepSucceeded("stream interface",
                         link->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(persist.out())), path)) {
    return false;
  }
  // S_FALSE: the target does not exist yet, which a shortcut may point to.
  if (!LinkStepSucceeded("path", link->SetPath(target.c_str()), path)) return false;
  if (!LinkHasPath(*link.get())) {
    down::DownloadLog("shortcut target not taken: %s %s\n", base::WideToNarrow(target, CP_ACP).c_str(),
                      base::WideToNarrow(path, CP_ACP).c_str());
    return false;
  }
  // The rest only dresses the shortcut: a failure is traced, the save goes on.
  if (hotKey != 0) LinkStepSucceeded("hot key", link->SetHotkey(hotKey), path);
  if (!description.empty()) LinkStepSucceeded("description", link->SetDescription(description.c_str()), path);
  LinkStepSucceeded("show command", link->SetShowCmd(showCommand), path);
  std::string bytes;
  if (!LinkStepSucceeded("save", SaveToBytes(*persist.get(), &bytes), path)) return false;
  // Written by the file layer into the folder held as named: a link at the
  // shortcut's name (play runs elevated, the desktop is the user's) is
  // replaced, never written through.
  return LinkStepSucceeded("save", WriteShortcutFile(folder, linkName, bytes), path);
}

void CreateDesktopShortcut() {
  ComScope com;
  CreateShellLink(InstallFolder + L"\\play.exe", DesktopFolder(), std::wstring(kShortcutName) + L".lnk", 0,
                  kShortcutName, SW_SHOWNORMAL);
}

GameStartCommand MakeGameStartCommand(const std::wstring& installFolder) {
  // The patcher is named as the application and quoted on the command line,
  // so a folder with blanks can never start another program.
  GameStartCommand command;
  command.application = base::JoinUnderFolder(installFolder, kPatcherName);
  command.commandLine = L"\"" + command.application + L"\" " + kGameClientName + L" " + kStartArgument;
  return command;
}

bool StartGameClient() {
  GameStartCommand command = MakeGameStartCommand(InstallFolder);
  WritePelInfo(L"", base::NarrowToWide(FormatLocalTime(), CP_ACP), L"", L"");
  ReportStartInfo();

  return base::StartProcessUnderOwnToken(command.application, command.commandLine, InstallFolder);
}

int UpdateAndStartThreadProc(IPlayUi& ui) {
  CGameUpdate update;
  ui.StopWaitAnimation();
  HWND dialog = ui.Window();
  if (UpdatePlan.empty()) {
    SendMessageW(dialog, WM_DOWN_PROGRESS, kNothingToDownload, kDownProgressTag);
    WritePelInfo(L"", L"", L"0", L"0");
    StartGameAndExit(ui, false);
    return 0;
  }
  if (EndGameClients(ui, GameClientName()) == -1) {
    ui.ExitNow(0);
    return 0;
  }
  ui.BeginDownloadPhase();
  wchar_t speed[32];
  std::swprintf(speed, sizeof speed / sizeof speed[0], L"%dKB/S", ui.GetAverageSpeed());
  WritePelInfo(L"", L"", L"1", speed);
  if (update.DownloadPackages(InstallFolder.c_str(), dialog, 0) != 1 || !UnpackPackages(InstallFolder, dialog, 0)) {
    SendMessageW(dialog, WM_UPDATE_FAILED, 0, 0);
    return 0;
  }
  ui.BeginClientStartPhase();
  UpdatePlan.clear();
  CreateDesktopShortcut();
  WriteStartupPath(InstallFolder);
  StartGameAndExit(ui, true);
  return 0;
}
