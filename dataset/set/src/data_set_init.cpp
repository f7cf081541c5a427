// Bringing the data set up and down: Init, InitLoadThreads, PackageInit,
// Release, Reload, the string-resource start-ups, the data threads'
// callbacks and their pause.
#include <cstdio>
#include <cwchar>
#include <string>
#include <string_view>

#include "HvPackage.h"
#include "base/bounded_copy.h"
#include "corvath.h"
#include "dataset/data_set_x.h"
#include "gamedb/my_ini.h"
#include "lumisk.h"

namespace dataset {

namespace {

constexpr const char* kPackageListFile = "ini/package.ini";
constexpr const char* kImmediateFile = "ini/immediate.ini";
constexpr const char* kMeshLodFile = "ini/MeshLod.ini";  // read from the current folder
constexpr const char* kLanguageFontsFile = "ini/languagedesc.ini";  // read from the current folder
constexpr uint32_t kArabicStrId = 10426;

// Reload's mask bits.
enum ReloadBits : uint32_t {
  kReloadTextures = 0x1,
  kReloadMeshes = 0x2,
  kReloadEffects = 0x4,
  kReloadMotions = 0x8,
  kReloadAnis = 0x10,
  kReloadTextureTable = 0x20,
  kReloadEffectTables = 0x40,
  kReloadMeshTable = 0x80,
  kReloadRoleParts = 0x100,
  kReloadSimpleObjects = 0x200,
  kReloadAniFileSet = 0x400,
  kReloadScenes = 0x800,
  kReloadAnyTable = kReloadTextureTable | kReloadEffectTables | kReloadMeshTable | kReloadRoleParts |
                    kReloadSimpleObjects,
};

std::string JoinPath(const char* folder, const char* file) { return std::string(folder) + "/" + file; }

void StyleFont(void*, const char* style, const char* font, unsigned first, unsigned second) {
  InitStyleFontDesc(style, font, first, second);
}

// Reads the blank-separated words of the package list, each at most
// kPackageWordMax characters, and opens each package.
void OpenListedPackages(std::FILE* list) {
  static_assert(kPackageWordMax == 1023, "the scan width below");
  char word[kPackageWordMax + 1];
  while (std::fscanf(list, "%1023s", word) == 1) {
    DebugMsg("HvPackagesOpen [%s]", word);
    HvPackagesOpen(word);
  }
}

}  // namespace

void CGameDataSetX::SetDefaultLifetimes() {
  for (uint32_t& lifetime : lifetimes_) lifetime = kDefaultLifetimeMs;
  checkInterval_ = kDefaultLifetimeMs;
}

// A folder that does not fit its buffer fails the start-up: it is refused,
// never cut (a cut folder would read another install's files).
bool CGameDataSetX::PackageInit(const char* mainFolder, const char* patchFolder) {
  const char* patch = patchFolder ? patchFolder : mainFolder;
  if (!mainFolder || !base::CopyInto(g_szMainFolder, std::string_view(mainFolder)) ||
      !base::CopyInto(g_szPatchFolder, std::string_view(patch))) {
    LogMsg("PackageInit: a folder longer than %u characters is refused.", static_cast<unsigned>(kFolderTextMax));
    return false;
  }
  HvPackagesInit(g_szMainFolder, g_szPatchFolder);
  packagesOpen_ = true;
  std::FILE* list = std::fopen(JoinPath(g_szPatchFolder, kPackageListFile).c_str(), "r");
  if (!list) list = std::fopen(JoinPath(g_szMainFolder, kPackageListFile).c_str(), "r");
  if (!list) {
    LogMsg("open file ini/package.ini failed.");
    return false;
  }
  OpenListedPackages(list);
  std::fclose(list);
  return true;
}

void CGameDataSetX::CreateLoadThreads() {
  threadKey_ = CorvathAllocTLSKey();
  keyAllocated_ = true;
  CorvathSetAppID(threadKey_, 0);
  for (int number = 1; number <= 2; ++number) {
    ICorvathThread* thread = CorvathCreateNew(threadKey_, number);
    threads_[number - 1] = thread;
    if (!thread) continue;
    thread->SetThreadCallback(static_cast<IThreadExitCallback*>(this));
    thread->Start(0);
  }
}

bool CGameDataSetX::Init(const char* mainFolder, const char* patchFolder) {
  const uint32_t start = TimeGetTime();
  SetDefaultLifetimes();
  if (!threadsReady_ && !PackageInit(mainFolder, patchFolder)) return false;

  // On a running data set the jobs reading the tables about to be replaced
  // (a job's look-up of its files, its Load) finish first: they hold the
  // table lock shared. Only those reading at the ask: a job that would start
  // reading later waits behind Init, so a long queue of jobs cannot keep Init
  // out. A job waiting for its download does not hold the lock, so the game
  // thread never waits on a download here. Between tries finished jobs are
  // taken back and the network core runs, as in a frame; their callbacks may
  // wait for a job (a query at once, Reload, Release), so they run with the
  // ask let go, and the next try asks again.
  gamedb::CGameDBPack& pack = gamedb::CGameDBPack::GetInstance();
  {
    base::WriterFirstWrite replacing(tablesLock_);
    while (!replacing.TryTake()) {
      Sleep(kIdlePollMs);  // the readers of the ask finish; later ones wait
      if (replacing.TryTake()) break;
      replacing.LetGo();
      HandBackFinishedJobs(false);
      DriveNetwork();
    }
    const gamedb::PackCloser closeWhenRead(pack);
    const bool fromPatch = patchFolder && pack.Open(patchFolder);
    if (!fromPatch && !(mainFolder && pack.Open(mainFolder))) {
      LogMsg("ini/q7.wdb open failed! Game DB Pack Update Failed!");
      return false;
    }
    // A second Init reads every table anew; what the game may still point
    // into is kept until Release or Reload, and the new records point into
    // the new tables alone.
    db_.LoadPackedTablesAnew();
    if (mainFolder) gamedb::LoadImmediateLists(JoinPath(mainFolder, kImmediateFile).c_str(), db_.immediateLists);
    gamedb::LoadMeshLod(kMeshLodFile, db_.meshLod);
  }

  // The threads are made as InitLoadThreads makes them, package list included.
  if (!threadsReady_) {
    if (!PackageInit(mainFolder, patchFolder)) return false;
    CreateLoadThreads();
  }
  gamedb::LoadLanguageFonts(kLanguageFontsFile, StyleFont, nullptr);
  threadsReady_ = true;
  DebugMsg("CGameDataSetX::Init took %d ms", static_cast<int>(TimeGetTime() - start));
  return true;
}

bool CGameDataSetX::InitLoadThreads(const char* mainFolder, uint32_t, const char* patchFolder) {
  if (threadsReady_) return true;
  SetDefaultLifetimes();
  if (!PackageInit(mainFolder, patchFolder)) return false;
  CreateLoadThreads();
  threadsReady_ = true;
  return true;
}

// Runs twice without harm (the game client's call, then the destructor's).
// Finished jobs are taken back and the threads ended before the objects
// still entered in the shared maps are released: a dropped job holds
// references nobody would give back.
void CGameDataSetX::Release() {
  ClearAniRecords();
  ClearMeshRecords();
  ClearMotionRecords();
  ClearTextureRecords();
  ClearEffectRecords();
  ClearSceneRecords();
  db_.simpleObjects.clear();
  db_.ClearEffects();

  for (std::deque<IDataObj*>& list : pending_) {
    for (IDataObj* job : list) job->CorvathRelease();
    list.clear();
  }
  if (threads_[0] || threads_[1]) HandBackFinishedJobs(false);
  for (ICorvathThread*& thread : threads_) {
    if (thread) thread->Destroy();
    thread = nullptr;
  }
  downloadWaiters_.clear();  // the ended threads destroyed those jobs
  shared_.ReleaseAll();
  ReleaseUnclaimedJobAnis();

  // The tables go after the threads: a running job reads file names there.
  db_.Clear();
  if (packagesOpen_) {
    HvPackagesShutdown();
    packagesOpen_ = false;
  }
  if (keyAllocated_) {
    CorvathFreeTLSKey(threadKey_);
    keyAllocated_ = false;
  }
  threadsReady_ = false;
}

bool CGameDataSetX::DataThreadsIdle() const {
  for (ICorvathThread* thread : threads_) {
    if (thread && !thread->IsIdle()) return false;
  }
  return true;
}

// A job waiting for a download finishes only when the network core runs: the
// wait drives it as the frame would. Pending jobs stay pending (nothing is
// handed to the threads here), so the threads stay idle once they are.
void CGameDataSetX::WaitForIdleDataThreads() {
  while (!DataThreadsIdle()) {
    Sleep(kIdlePollMs);
    HandBackFinishedJobs(false);
    DriveNetwork();
  }
}

bool CGameDataSetX::Reload(uint32_t, uint32_t mask) {
  for (IDataObj* job : pending_[0]) job->CorvathRelease();
  pending_[0].clear();
  WaitForIdleDataThreads();
  // The tables an earlier Init replaced go now: the game's pointers into
  // them were good until a Reload.
  db_.FreeRetiredTables();

  if (mask & kReloadTextures) ClearTextureRecords();
  if (mask & kReloadAnis) ClearAniRecords();
  if (mask & kReloadEffects) ClearEffectRecords();
  if (mask & kReloadMeshes) ClearMeshRecords();
  if (mask & kReloadMotions) ClearMotionRecords();
  if (mask & kReloadScenes) ClearSceneRecords();

  if (mask & kReloadAnyTable) {
    gamedb::CGameDBPack& pack = gamedb::CGameDBPack::GetInstance();
    const gamedb::PackCloser closeWhenRead(pack);
    if (!pack.Open(g_szMainFolder)) {
      LogMsg("CGameDataSetX::Reload: Game DB Pack Update Failed!");
      return false;
    }
    gamedb::ResourceNameSet* set = db_.currentSet;
    if (mask & kReloadSimpleObjects) {
      db_.simpleObjects.clear();
      db_.LoadSimpleObjectTables();
    }
    if ((mask & kReloadEffectTables) && set) {
      set->effects.clear();
      db_.LoadIdTextTable(gamedb::kEffectObjectTableFile, set->effects);
      db_.ClearEffects();
      db_.LoadEffects();
    }
    if ((mask & kReloadMeshTable) && set) {
      set->meshes.clear();
      db_.LoadIdTextTable(gamedb::kMeshTableFile, set->meshes);
    }
    if ((mask & kReloadTextureTable) && set) {
      set->textures.clear();
      db_.LoadIdTextTable(gamedb::kTextureTableFile, set->textures);
    }
    if (mask & kReloadRoleParts) {
      db_.roleParts.clear();
      db_.meshTables.clear();
      db_.textTables.clear();
      db_.LoadRoleParts();
    }
  }
  if (mask & kReloadAniFileSet) ClearAniFileSet();
  return true;
}

void CGameDataSetX::PauseLoadThreads(uint32_t milliseconds) {
  paused_ = true;
  for (ICorvathThread* thread : threads_) {
    if (thread) thread->Pause(true);
  }
  pauseEnd_ = milliseconds == kKeepForever ? kKeepForever : TimeGetTime() + milliseconds;
}

// On the data thread itself; the key is reached through the process's data set.
void CGameDataSetX::OnThreadStart() {
  if (!IsQ7DeviceInitialized() || !g_pGameDataSet) return;
  const unsigned long key = g_pGameDataSet->ThreadKey();
  const uintptr_t context = CorvathGetAppID(key);
  if (context == 0) return;
  SetRenderThreadContext(context);
  CorvathSetAppID(key, 0);
}

void CGameDataSetX::OnThreadExit() { ResetRenderThreadContext(); }

void CGameDataSetX::ApplyArabicNarrow() {
  const char* language = GetStr(kArabicStrId);
  if (language && _stricmp(language, "Arabic") == 0) SetAsArabicAlignRight();
}

void CGameDataSetX::ApplyArabicWide() {
  const wchar_t* language = GetUStr(kArabicStrId);
  if (language && _wcsicmp(language, L"Arabic") == 0) SetAsArabicAlignRight();
}

bool CGameDataSetX::InitDBStrRes() {
  if (!strRes_.LoadDat(g_szMainFolder)) return false;
  ApplyArabicNarrow();
  return true;
}

bool CGameDataSetX::InitDBUStrRes() {
  if (!ustrRes_.LoadDat(g_szMainFolder)) return false;
  ApplyArabicWide();
  return true;
}

bool CGameDataSetX::InitStrRes() {
  if (strRes_.IsPacked()) {
    DebugMsg("InitDBStrRes had been called, DO NOT call InitStrRes again!");
    return false;
  }
  strRes_.LoadIni(g_szMainFolder);
  ApplyArabicNarrow();
  return true;
}

bool CGameDataSetX::InitUStrRes() {
  if (ustrRes_.IsPacked()) {
    DebugMsg("InitDBStrRes had been called, DO NOT call InitUStrRes again!");
    return false;
  }
  ustrRes_.LoadIni(g_szMainFolder);
  ApplyArabicWide();
  return true;
}

}  // namespace dataset
