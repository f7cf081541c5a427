// The per-frame work: pending jobs to idle data threads, finished jobs back
// into the records, the periodic unload of idle records, the network core's
// update and the download requests the jobs recorded. Game thread only.
#include "dataset/data_set_x.h"

#include <cstdint>
#include <iterator>

#include "IQ7NetResControl.h"
#include "dataset/load_job.h"
#include "lumisk.h"

namespace dataset {

namespace {

// When the periodic unload check last ran. Process-wide (a data set made
// after GameDataSetDestroy goes on from it) and set once, by the first
// Process that finds both data threads. Game thread only.
bool g_lastCheckSet = false;
uint32_t g_lastCheckTime = 0;

// A record of a kind with an idle lifetime: keep all ones never goes, keep 0
// lives the kind's lifetime, any other keep that many milliseconds.
bool IdleRecordDue(uint32_t now, uint32_t lastUse, uint32_t keep, uint32_t lifetime) {
  if (keep == kKeepForever) return false;
  return TimePassed(now, lastUse, keep == 0 ? lifetime : keep);
}

// Whether a pause that ends at pauseEnd still runs at now. All ones has no
// end. The end is compared as a signed distance from now so that a pause
// whose end lies past the clock's wrap still runs (an unsigned "end > now"
// would end it at once) and one that ended does not come back when the clock
// wraps; a pause can therefore last at most 2^31 - 1 ms.
bool PauseRuns(uint32_t pauseEnd, uint32_t now) {
  if (pauseEnd == kKeepForever) return true;
  return static_cast<int32_t>(pauseEnd - now) > 0;
}

// Stores a finished job's object in the record that waits for it, or drops
// it. Release is the kind's reference-counted release by object; the two
// paths name the release for the record's replaced object and for the job's
// dropped one (only motions print them). The caller has set the record's
// last use.
template <typename Object, typename ReleaseFn>
void StoreOrDrop(Object*& stored, Object* loaded, bool changeAsset, ReleaseFn release, int replacedPath,
                 int droppedPath) {
  if (!stored) {
    stored = loaded;
  } else if (changeAsset) {
    release(stored, replacedPath);
    stored = loaded;
  } else {
    release(loaded, droppedPath);
  }
}

// The take-over of a kind whose records are keyed by 32-bit id: no record
// drops the job's object at once.
template <typename Record, typename Object, typename ReleaseFn>
void TakeOverIdRecord(std::map<uint32_t, Record>& records, uint32_t id, Object* loaded, bool changeAsset,
                      ReleaseFn release) {
  auto it = records.find(id);
  if (it == records.end()) {
    release(loaded, kPathNoRecord);
    return;
  }
  it->second.lastUse = TimeGetTime();
  StoreOrDrop(it->second.object, loaded, changeAsset, release, kPathReplacedByJob, kPathJobDropped);
}

// One unload pass over a map by 32-bit id; erase removes a due record and
// releases its object.
template <typename Record, typename EraseFn>
void UnloadIdleIdRecords(std::map<uint32_t, Record>& records, uint32_t lifetime, EraseFn erase) {
  for (auto it = records.begin(); it != records.end();) {
    auto next = std::next(it);
    if (IdleRecordDue(TimeGetTime(), it->second.lastUse, it->second.keep, lifetime)) erase(it);
    it = next;
  }
}

}  // namespace

void CGameDataSetX::Process() {
  if (!threads_[0] || !threads_[1]) return;
  const uint32_t start = TimeGetTime();
  if (!g_lastCheckSet) {
    g_lastCheckTime = start;
    g_lastCheckSet = true;
  }
  // Once ended, a pause stays ended until the next PauseLoadThreads.
  paused_ = paused_ && PauseRuns(pauseEnd_, start);

  SubmitPendingJobs(false);
  HandBackFinishedJobs(false);

  // The unload checks walk whole maps: at most once per interval, and only
  // while no job in flight can refer to a record they remove. The threads are
  // read anew: a game job's LoadFinish above may have called Release, which
  // ended them.
  const uint32_t now = TimeGetTime();
  if (TimePassed(now, g_lastCheckTime, checkInterval_) && threads_[0] && threads_[1] && threads_[0]->IsIdle() &&
      threads_[1]->IsIdle()) {
    g_lastCheckTime = now;
    UnloadIdleRecords();
  }

  DriveNetwork();
}

// Update before the pump: descriptors pumped now reach the download library
// with the next Update.
void CGameDataSetX::DriveNetwork() {
  if (IQ7NetResControl* control = netControl_.load()) {
    if (IQ7NetResCore* core = control->GetCore()) core->Update();
  }
  PumpNetResRequests();
}

// The thread is read anew for every job: a job AddJob hands back at once is
// taken over here, and a game job's LoadFinish may call Release, which ends
// the threads. The jobs still taken out then go as Release lets the pending
// ones go.
void CGameDataSetX::SubmitPendingJobs(bool secondOnly) {
  for (int which = secondOnly ? 1 : 0; which < 2; ++which) {
    std::deque<IDataObj*>& pending = pending_[which];
    if (!threads_[which] || pending.empty() || !threads_[which]->IsIdle()) continue;
    // Taken out first: the list is empty afterwards whatever the take-overs do.
    std::deque<IDataObj*> jobs;
    jobs.swap(pending);
    for (IDataObj* job : jobs) {
      ICorvathThread* thread = threads_[which];
      if (!thread) {
        job->CorvathRelease();
      } else if (IDataObj* finished = thread->AddJob(job)) {
        TakeOverFinishedJob(finished);
      }
    }
  }
}

// The thread is read anew for every job: a game job's LoadFinish may call
// Release, which ends the threads.
void CGameDataSetX::HandBackFinishedJobs(bool secondOnly) {
  for (int which = secondOnly ? 1 : 0; which < 2; ++which) {
    if (!threads_[which] || !threads_[which]->HasFinishedJobs()) continue;
    while (ICorvathThread* thread = threads_[which]) {
      IDataObj* job = thread->PopFinishedJob();
      if (!job) break;
      TakeOverFinishedJob(job);
    }
  }
}

void CGameDataSetX::TakeOverFinishedJob(IDataObj* job) {
  if (!job) return;
  ForgetDownloadWaiter(job);
  const uint32_t type = job->GetType();
  if (type > kDataObjScene) {
    // The game client's own kind: it owns the job.
    job->LoadFinish();
    return;
  }
  // Jobs of the data set's kinds are CCorvathObj (its own, or the game
  // client's handed in through GameDataSet_LoadQ7DomainResource).
  CCorvathObj* loaded = static_cast<CCorvathObj*>(job);
  const uint32_t id = static_cast<uint32_t>(loaded->GetID());
  const bool changeAsset = loaded->IsChangeAsset();
  if (type <= kDataObjMotion && loaded->IsForceReload()) {
    // It reloaded the record's object in place: the record stays as it is.
    job->CorvathRelease();
    return;
  }

  // Only motions print the path of a release.
  auto releaseTexture = [this](C3DTexture* o, int) { shared_.ReleaseTexture(o); };
  auto releaseEffect = [this](C3DEffect* o, int) { shared_.ReleaseEffect(o); };
  auto releaseMesh = [this](C3DObj* o, int) { shared_.ReleaseMesh(o); };
  auto releaseMotion = [this](C3DMotion* o, int path) { shared_.ReleaseMotion(o, path); };
  auto releaseScene = [this](C3DScene* o, int) { shared_.ReleaseScene(o); };

  switch (type) {
    case kDataObjTexture:
      TakeOverIdRecord(textures_, id, loaded->QueryTexture(), changeAsset, releaseTexture);
      break;
    case kDataObjEffect:
      TakeOverIdRecord(effects_, id, loaded->QueryEffect(), changeAsset, releaseEffect);
      break;
    case kDataObjMesh: {
      auto it = meshes_.find(id);
      if (it == meshes_.end()) {
        shared_.ReleaseMesh(loaded->QueryMesh());
        break;
      }
      MeshRecord& record = it->second;
      record.lastUse = TimeGetTime();
      C3DObj* const before = record.mesh;
      StoreOrDrop(record.mesh, loaded->QueryMesh(), changeAsset, releaseMesh, 0, 0);
      // The default motion goes with the mesh it belongs to.
      if (!before || changeAsset) record.defaultMotion = loaded->QueryMotion();
      break;
    }
    case kDataObjMotion: {
      MotionRecord* record = nullptr;
      auto part = motions_.find(loaded->GetIndex());
      if (part != motions_.end()) {
        auto it = part->second.find(static_cast<uint64_t>(loaded->GetID()));
        if (it != part->second.end()) record = &it->second;
      }
      if (!record) {
        shared_.ReleaseMotion(loaded->QueryMotion(), kPathNoRecord);
        break;
      }
      record->lastUse = TimeGetTime();
      StoreOrDrop(record->motion, loaded->QueryMotion(), changeAsset, releaseMotion, kPathReplacedByJob,
                  kPathJobDropped);
      break;
    }
    case kDataObjAni: {
      CAni* const ani = loaded->QueryAni();
      ClaimJobAni(ani);
      auto it = anis_.find(id);
      if (it == anis_.end()) {
        if (ani) ani->Release();
        break;
      }
      AniRecord& record = it->second;
      record.lastUse = TimeGetTime();
      if (!record.ani) {
        record.ani = ani;
        record.loaded = true;
      } else if (ani) {
        ani->Release();
      }
      break;
    }
    case kDataObjScene:
      // A scene record keeps the scene it has: no change of asset.
      TakeOverIdRecord(scenes_, id, loaded->QueryScene(), false, releaseScene);
      break;
    default:
      break;
  }
  job->CorvathRelease();
}

void CGameDataSetX::UnloadIdleRecords() {
  // The time is read anew for every record: a release may take a while.
  for (auto it = anis_.begin(); it != anis_.end();) {
    const AniRecord& record = it->second;
    const bool due = record.keep != kKeepForever && TimePassed(TimeGetTime(), record.lastUse, record.keep) &&
                     !(record.ani && record.ani->IsInUse());
    auto next = std::next(it);
    if (due) EraseAniRecord(it);
    it = next;
  }
  for (auto& part : motions_) {
    std::map<uint64_t, MotionRecord>& records = part.second;
    for (auto it = records.begin(); it != records.end();) {
      const MotionRecord& record = it->second;
      const bool due = IdleRecordDue(TimeGetTime(), record.lastUse, record.keep, lifetimes_[kLifeMotion]) &&
                       !(record.motion && record.motion->IsInUse());
      auto next = std::next(it);
      if (due) EraseMotionRecord(records, it, kPathUnloadOrRelease);
      it = next;
    }
  }
  UnloadIdleIdRecords(meshes_, lifetimes_[kLifeMesh], [this](decltype(meshes_)::iterator it) { EraseMeshRecord(it); });
  UnloadIdleIdRecords(textures_, lifetimes_[kLifeTexture],
                      [this](decltype(textures_)::iterator it) { EraseTextureRecord(it); });
  UnloadIdleIdRecords(effects_, lifetimes_[kLifeEffect],
                      [this](decltype(effects_)::iterator it) { EraseEffectRecord(it); });
  UnloadIdleIdRecords(scenes_, lifetimes_[kLifeScene], [this](decltype(scenes_)::iterator it) { EraseSceneRecord(it); });
}

void CGameDataSetX::PumpNetResRequests() {
  IQ7NetResControl* control = netControl_.load();
  IQ7NetResCore* core = control ? control->GetCore() : nullptr;
  if (!core) {
    // Before any control the descriptors wait in the data threads; once
    // downloads were switched off (a job may have seen the old control just
    // before) nothing will serve them.
    if (!control && downloadsSwitchedOff_) ReleaseRecordedRequests();
    return;
  }
  for (ICorvathThread* thread : threads_) {
    if (!thread) continue;
    tagNetResReqDesc desc;
    while (thread->PopNetResReqDesc(desc)) {
      core->AppendDownloadItem(desc.deque, desc.package);
      core->RegisterWaitingInstance(desc.deque, desc.package, desc.job, desc.count, desc.status);
      downloadWaiters_[desc.job] = desc.status;
    }
  }
}

void CGameDataSetX::ReleaseRecordedRequests() {
  for (ICorvathThread* thread : threads_) {
    if (!thread) continue;
    tagNetResReqDesc desc;
    while (thread->PopNetResReqDesc(desc)) {
      if (desc.status) __atomic_store_n(desc.status, static_cast<int>(kNetDone), __ATOMIC_RELEASE);
    }
  }
}

void CGameDataSetX::ReleaseDownloadWaiters(IQ7NetResControl* old) {
  IQ7NetResCore* core = old->GetCore();
  for (const auto& waiter : downloadWaiters_) {
    if (core) core->CancelInstance(waiter.first);
    if (waiter.second) __atomic_store_n(waiter.second, static_cast<int>(kNetDone), __ATOMIC_RELEASE);
  }
  downloadWaiters_.clear();
  ReleaseRecordedRequests();  // recorded against the old control's category
}

}  // namespace dataset
