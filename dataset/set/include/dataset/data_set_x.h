// CGameDataSetX: the one data set of the process. The game client reaches it
// through GameDataSetQuery (data_set_exports.h) as a CGameDataSet; the engine's
// data threads reach it through the process-wide pointer g_pGameDataSet.
//
// Threads: every operation runs on the game thread except OnThreadStart and
// OnThreadExit (each data thread on itself), the creation operations (a job's
// Load on a data thread) and what a job asks while it is prepared. The query
// records, the pending lists and the decided set are game-thread only; the
// shared engine objects carry their own locks (shared_objects.h).
//
// The operations are spread over one file per role:
//   data_set_x.cpp       construction, small operations, table pass-throughs
//   data_set_init.cpp    Init, InitLoadThreads, PackageInit, Release, Reload,
//                        string start-ups, thread callbacks, pause
//   data_set_process.cpp per-frame work: submission, take-over, unload, pump
//   data_set_query.cpp   queries, records, releases, OnDecision, icons
//   data_set_create.cpp  the creation operations the jobs call
//   data_set_demand.cpp  demand collection, checks, SynchronizeGameData
//   load_job.cpp         CCorvathObj, GameDataSet_LoadQ7DomainResource
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/handles.h"
#include "dataset/game_data_set.h"
#include "dataset/shared_objects.h"
#include "engine_types.h"
#include "gamedb/game_db.h"
#include "gamedb/str_res.h"

class IQ7NetResControl;
class IQ7ResourceCategory;

namespace dataset {

// The folders PackageInit keeps for the data-base readers; at most
// kFolderTextMax characters each (a longer folder fails the start-up).
constexpr size_t kFolderBufferSize = 512;
constexpr size_t kFolderTextMax = kFolderBufferSize - 1;
extern char g_szMainFolder[kFolderBufferSize];
extern char g_szPatchFolder[kFolderBufferSize];

// Defaults of the five idle lifetimes and the check interval.
constexpr uint32_t kDefaultLifetimeMs = 30000;
// How long QueryAni of exigence 1 waits for an animation already under way.
constexpr uint32_t kAniWaitMs = 3000;
// The wait for idle data threads (Init, Reload) sleeps this long between looks.
constexpr DWORD kIdlePollMs = 10;
// package.ini words are read at most this wide.
constexpr size_t kPackageWordMax = 1023;

// Indexes of the five idle lifetimes, in the order SetUnloadTimeouts and the
// start-ups set them.
enum LifetimeIndex { kLifeMesh = 0, kLifeMotion, kLifeTexture, kLifeEffect, kLifeScene, kLifetimeCount };

// Motion-release path numbers: they name the caller in the failure message.
enum MotionReleasePath {
  kPathUnloadOrRelease = 1,
  kPathReplacedByJob = 2,
  kPathJobDropped = 3,
  kPathNoRecord = 5,
};

// Query records (game thread only). Times are TimeGetTime milliseconds;
// keep 0 means the kind's lifetime, kKeepForever never unload.
template <typename Object>
struct IdRecord {
  uint32_t id;
  Object* object;
  uint32_t lastUse;
  uint32_t keep;
};
using TextureRecord = IdRecord<C3DTexture>;
using EffectRecord = IdRecord<C3DEffect>;
using SceneRecord = IdRecord<C3DScene>;

struct MotionRecord {
  uint32_t idLow;
  uint32_t idHigh;
  C3DMotion* motion;
  uint32_t lastUse;
  uint32_t keep;
};

struct AniRecord {
  uint32_t key;
  CAni* ani;
  uint32_t lastUse;
  uint32_t keep;  // the animation's own lifetime; kKeepForever never unload
  bool loaded;
};

// True when now is past start + span in unsigned 32-bit time (the clock
// wraps every 49.7 days): elapsed = now - start, compared with span.
inline bool TimePassed(uint32_t now, uint32_t start, uint32_t span) { return now - start > span; }

class CGameDataSetX : public CGameDataSet,
                      public IDataIcon,
                      public IPhyLoadConfig,
                      public IThreadExitCallback,
                      public IQ7DecisionListener {
 public:
  CGameDataSetX();
  CGameDataSetX(const CGameDataSetX&) = delete;
  CGameDataSetX& operator=(const CGameDataSetX&) = delete;
  // Performs Release, then the members go.
  virtual ~CGameDataSetX();

  // ---- CGameDataSet ----
  bool Init(const char* mainFolder, const char* patchFolder) override;
  bool InitStrRes() override;
  bool InitUStrRes() override;
  void Release() override;
  void Process() override;
  CAni* QueryAni(const char* aniFile, const char* aniName, uint32_t exigence, uint32_t keep) override;
  C3DObj* QueryMesh(uint32_t id, uint32_t exigence, uint32_t keep) override;
  C3DTexture* QueryTexture(uint32_t id, uint32_t exigence, uint32_t keep) override;
  C3DEffect* QueryEffect(uint32_t id, uint32_t exigence, uint32_t keep) override;
  C3DMotion* QueryMotion(const char* rolePartName, uint64_t id, uint32_t exigence, uint32_t keep) override;
  MeshRecord* FindLoadedMesh(uint32_t id) override;
  void* NullQuery(uintptr_t unused) override;
  C3DEffect* CreateEffect(uint32_t id, bool forceReload, bool changeAsset) override;
  const char* GetSoundFileName(uint32_t id) override;
  const char* GetLanguageName() override;
  const char* GetRolePartText(const char* rolePartName, uint32_t idLow, uint32_t idHigh) override;
  const char* GetStr(uint32_t id) override;
  const wchar_t* GetUStr(uint32_t id) override;
  gamedb::SimpleObjRecord* FindSimpleObj(uint32_t id) override;
  gamedb::SimpleObjExRecord* FindSimpleObjEx(uint32_t id) override;
  gamedb::EffectDescRecord* FindEffectDesc(const char* name) override;
  uintptr_t GetEffectDesc(const char* name) override;
  void AddEffectDesc(const gamedb::EffectDescRecord* record) override;
  gamedb::MeshPartRecord* FindRolePartItem(const char* rolePartName, uint32_t id) override;
  void* GetSubInterface(int which) override;
  int GetEmotionNameCount() override;
  const char* GetEmotionName(int index) override;
  void BuildBin() override;
  void PauseLoadThreads(uint32_t milliseconds) override;
  bool Reload(uint32_t unused, uint32_t mask) override;
  C3DScene* QueryScene(uint32_t id, uint32_t exigence, uint32_t keep) override;
  void SetStr(uint32_t id, const char* text) override;
  void SetUStr(uint32_t id, const wchar_t* text) override;
  gamedb::MaterialRecord* FindMaterial(const char* name) override;
  void TouchMotions() override;
  bool InitDBStrRes() override;
  bool InitDBUStrRes() override;
  bool IsLoadThreadReady() override;
  int GetRolePartNames(const char** names, int max) override;
  int SynchronizeGameData(IResourceDemand* demand, uint32_t userValue) override;
  uint32_t SetCheckInterval(uint32_t milliseconds) override;
  bool ReleaseEffectParts(const char* effectName) override;
  bool ReleaseAni(const AniFileName* ani) override;
  bool ReleaseObjectParts(uint32_t id) override;
  bool ReleaseTexture(uint32_t id) override;
  bool ReleaseRolePartItem(const RolePartItemId* item) override;
  bool ReleaseMotion(const RolePartMotionId* motion) override;
  bool ReleaseScene(uint32_t id) override;
  bool InitLoadThreads(const char* mainFolder, uint32_t unused, const char* patchFolder) override;
  void EnableReturnDefaultAni(int value) override;
  void SetUnloadTimeouts(uint32_t mesh, uint32_t motion, uint32_t texture, uint32_t effect) override;
  bool SetPackagePriority(const char* package, int priority) override;
  bool OpenPackage(const char* package) override;
  bool ClosePackage(const char* package) override;
  bool ReloadAniFileSet(int value) override;
  bool SetNetResControl(IQ7NetResControl* control) override;
  IQ7NetResControl* GetNetResControl() override;
  uint32_t HashResName(const char* fileName) override;
  bool CheckEffectDemain(const char* effectTitle) override;
  bool CheckAniDemain(const AniFileName* ani) override;
  bool Check3DObjDemain(uint32_t simpleObjId) override;
  bool CheckRolePartDemain(const RolePartItemId* item) override;
  bool CheckMotionDemain(const RolePartMotionId* motion) override;

  // ---- IDataIcon, IPhyLoadConfig, IThreadExitCallback, IQ7DecisionListener ----
  CAni* GetEmotionIcon(int index) override;
  bool IsPhysicsLoadName(const char* name) override;
  void OnThreadStart() override;
  void OnThreadExit() override;
  void OnDecision(const char* fileName) override;

  // ---- creation operations (a job's Load, on a data thread) ----
  // Each finds the file name in the tables and gives the shared object of
  // that file with one more reference, or null with the failure logged.
  C3DTexture* CreateTexture(uint32_t id, bool forceReload, bool changeAsset);
  C3DObj* CreateMesh(uint32_t id, C3DMotion** defaultMotion, bool forceReload, bool changeAsset);
  C3DMotion* CreateMotion(uint32_t idLow, uint32_t idHigh, const char* rolePartName, bool forceReload,
                          bool changeAsset);
  C3DScene* CreateScene(uint32_t id);
  CAni* CreateAni(const char* aniFile, const char* aniName);

  // ---- what jobs and the exports reach (any thread unless said) ----
  unsigned long ThreadKey() const { return threadKey_; }
  // Game thread: appends a background job to the first pending list.
  void AppendPendingJob(IDataObj* job) { pending_[0].push_back(job); }
  ICorvathThread* DataThread(int which) const { return threads_[which]; }
  // Held shared by a job while it reads the tables (Prepared's look-up of its
  // files, Load); Init holds it exclusively while it replaces them, and a job
  // that would start reading after Init asked waits behind Init. A job that
  // waits for its download does not hold it. While Init asks or holds it,
  // the game thread never waits for a job: the game's callbacks (LoadFinish,
  // the package sink) and the network core, which may query at once, Reload
  // or Release, run only with the ask let go.
  base::WriterFirstLock& TablesLock() { return tablesLock_; }

  // ---- what the tests look at ----
  gamedb::GameDB& Db() { return db_; }
  SharedEngineObjects& Shared() { return shared_; }
  std::map<uint32_t, MeshRecord>& MeshRecords() { return meshes_; }
  std::map<uint32_t, TextureRecord>& TextureRecords() { return textures_; }
  std::map<uint32_t, EffectRecord>& EffectRecords() { return effects_; }
  std::map<uint32_t, SceneRecord>& SceneRecords() { return scenes_; }
  std::map<std::string, std::map<uint64_t, MotionRecord>>& MotionRecords() { return motions_; }
  std::map<uint32_t, AniRecord>& AniRecords() { return anis_; }
  const std::deque<IDataObj*>& PendingJobs(int which) const { return pending_[which]; }
  bool IsPaused() const { return paused_; }
  uint32_t Lifetime(LifetimeIndex which) const { return lifetimes_[which]; }
  uint32_t CheckInterval() const { return checkInterval_; }

 private:
  // -- data_set_init.cpp --
  bool PackageInit(const char* mainFolder, const char* patchFolder);
  // Key and both data threads (InitLoadThreads' steps after PackageInit).
  void CreateLoadThreads();
  void SetDefaultLifetimes();
  // Game thread: whether every data thread that exists is idle.
  bool DataThreadsIdle() const;
  // Game thread: waits (kIdlePollMs at a time) until every data thread that
  // exists is idle, taking finished jobs back and running the network core
  // meanwhile (Reload, before it touches what the threads read).
  void WaitForIdleDataThreads();
  // The "Arabic" test after a string table was read.
  void ApplyArabicNarrow();
  void ApplyArabicWide();

  // -- data_set_process.cpp (game thread) --
  // Hands the pending jobs to idle data threads; secondOnly skips the first.
  void SubmitPendingJobs(bool secondOnly);
  // Takes every finished job back from the data threads; secondOnly skips the first.
  void HandBackFinishedJobs(bool secondOnly);
  // Stores a finished job's object in its record (or drops it) and destroys
  // the job; a job of the game client's own kind gets LoadFinish instead.
  void TakeOverFinishedJob(IDataObj* job);
  void UnloadIdleRecords();
  void PumpNetResRequests();
  // The network core's Update, then the pump (each frame, and Reload's wait).
  void DriveNetwork();
  // Downloads switched off or over to another control: the jobs registered
  // with the old control's core are withdrawn there (it writes them no more)
  // and, with the jobs whose requests still wait in the data threads, go on
  // as after a failed download. Precondition: the old control still lives.
  void ReleaseDownloadWaiters(IQ7NetResControl* old);
  // Takes the requests the jobs recorded out of the data threads and lets
  // their jobs go on (status word 2).
  void ReleaseRecordedRequests();

  // -- data_set_query.cpp (game thread) --
  // Remove one record, releasing its object(s) through the shared objects.
  void EraseMeshRecord(std::map<uint32_t, MeshRecord>::iterator it);
  void EraseTextureRecord(std::map<uint32_t, TextureRecord>::iterator it);
  void EraseEffectRecord(std::map<uint32_t, EffectRecord>::iterator it);
  void EraseSceneRecord(std::map<uint32_t, SceneRecord>::iterator it);
  void EraseAniRecord(std::map<uint32_t, AniRecord>::iterator it);
  void EraseMotionRecord(std::map<uint64_t, MotionRecord>& records, std::map<uint64_t, MotionRecord>::iterator it,
                         int path);
  // Remove every record of a kind (Release, Reload).
  void ClearMeshRecords();
  void ClearTextureRecords();
  void ClearEffectRecords();
  void ClearSceneRecords();
  void ClearAniRecords();
  void ClearMotionRecords();
  // The core's category when a control with an initialised core is set, else
  // null (downloads off).
  IQ7ResourceCategory* Category();

  // 1. tables, and the lock the jobs read them under (TablesLock: the game
  // thread waits for no job while Init asks for it)
  gamedb::GameDB db_;
  base::WriterFirstLock tablesLock_;
  // 2. string resources
  gamedb::StrResTable<char> strRes_;
  gamedb::StrResTable<char16_t> ustrRes_;
  // 3. loaded-resource records (game thread)
  std::map<uint32_t, MeshRecord> meshes_;
  std::map<uint32_t, TextureRecord> textures_;
  std::map<uint32_t, EffectRecord> effects_;
  std::map<uint32_t, SceneRecord> scenes_;
  std::map<uint32_t, AniRecord> anis_;
  std::map<std::string, std::map<uint64_t, MotionRecord>> motions_;
  std::set<uint32_t> decided_;  // resource ids OnDecision requested
  // 4. idle lifetimes: mesh, motion, texture, effect, scene
  uint32_t lifetimes_[kLifetimeCount] = {};
  // 5. shared engine objects (own locks)
  SharedEngineObjects shared_;
  // 6. loading state
  uint32_t checkInterval_ = 0;
  ICorvathThread* threads_[2] = {nullptr, nullptr};
  unsigned long threadKey_ = 0;
  bool keyAllocated_ = false;      // CorvathFreeTLSKey only after an alloc
  bool packagesOpen_ = false;      // HvPackagesShutdown only after HvPackagesInit
  std::deque<IDataObj*> pending_[2];
  bool threadsReady_ = false;
  uint32_t pauseEnd_ = 0;
  bool paused_ = false;
  // 7. network resource control (read by jobs on the data threads)
  std::atomic<IQ7NetResControl*> netControl_{nullptr};
  // The jobs registered with the current control's core, with their status
  // words (game thread only).
  std::map<IDataObj*, int*> downloadWaiters_;
  // A control was taken away and none set since: what the jobs request now
  // cannot be downloaded.
  bool downloadsSwitchedOff_ = false;

  // -- Q --
  // data_set_query.cpp: removes the mesh and texture records of a part list
  // (at most gamedb::kObjectPartsMax parts).
  void EraseMeshTextureParts(const uint32_t* meshIds, const uint32_t* textureIds, uint32_t count);

 public:
  // -- lead --
  // Animations are in none of the shared maps: the ones a job made and nobody
  // has taken over yet are noted here, so that Release frees those of jobs
  // the ended threads dropped. Note on the data thread that made it; claim on
  // the game thread when a record or the game client takes it over.
  void NoteJobAni(CAni* ani);
  // A job is destroyed or came back finished: it no longer waits for a
  // download of the current control. Game thread.
  void ForgetDownloadWaiter(IDataObj* job) { downloadWaiters_.erase(job); }
  void ClaimJobAni(CAni* ani);
  // How many animations made by jobs wait to be taken over.
  size_t UnclaimedJobAnis();

 private:
  // Releases the unclaimed animations (after the threads have ended).
  void ReleaseUnclaimedJobAnis();
  base::CritSec jobAniLock_;  // guards jobAnis_ only; nothing is called under it
  std::set<CAni*> jobAnis_;
};

// The process's data set; null when there is none. Set and cleared on the
// game thread by the exports; read by the data threads while they run.
extern CGameDataSetX* g_pGameDataSet;

}  // namespace dataset
