// The queries and their records, the release operations, the download
// prefetch of OnDecision and the emotion icons. Game thread only.
#include <algorithm>
#include <string>

#include "IQ7NetResControl.h"
#include "dataset/assert_log.h"
#include "dataset/data_set_x.h"
#include "dataset/load_job.h"
#include "dataset/res_hash.h"
#include "lumisk.h"

namespace dataset {
namespace {

// Id 0 stands for no object; FindLoadedMesh checks its argument against it.
constexpr uint32_t ID_NONE = 0;
// Exigence 1 hands the job straight to a data thread and uses whatever comes back; any other value
// queues the job on a pending list and the query returns null.
constexpr uint32_t kExigenceAtOnce = 1;
// A request of 3 is noted before the paused override, and for a new record it ends as 0, beating
// both pause and the immediate list; for an existing record a pause still makes it 1.
constexpr uint32_t kExigenceNeverAtOnce = 3;
// Emotion icons are queried with a keep of 30000 ms, i.e. 30 seconds.
constexpr uint32_t kEmotionIconKeepMs = 30000;
constexpr const char* kEmotionIconFile = "ani/EmotionIco.ani";

// What differs between the four kinds queried by a 32-bit id.
struct MeshKind {
  using Record = MeshRecord;
  using Object = C3DObj;
  static constexpr const char* kName = "mesh";
  static constexpr uint32_t kJobType = kDataObjMesh;
  static Object* Get(const Record& r) { return r.mesh; }
  // Field order is id, mesh, default motion, last use, keep; both object pointers start null,
  // which marks a load under way.
  static Record Make(uint32_t id, uint32_t now, uint32_t keep) { return {id, nullptr, nullptr, now, keep}; }
  // A mesh record takes the new keep time.
  static void Keep(Record& r, uint32_t keep) { r.keep = keep; }
  // A mesh job yields two objects, the mesh and its default motion, and the record takes both.
  static void Store(Record& r, CCorvathObj& job) {
    r.mesh = job.QueryMesh();
    r.defaultMotion = job.QueryMotion();
  }
};

// Texture, effect and scene records differ only in the object type, so one record shape serves all
// three.
template <typename ObjectT>
struct IdKind {
  using Record = IdRecord<ObjectT>;
  using Object = ObjectT;
  static Object* Get(const Record& r) { return r.object; }
  static Record Make(uint32_t id, uint32_t now, uint32_t keep) { return {id, nullptr, now, keep}; }
  // The others keep the larger of the two.
  static void Keep(Record& r, uint32_t keep) { r.keep = std::max(r.keep, keep); }
};
struct TextureKind : IdKind<C3DTexture> {
  static constexpr const char* kName = "texture";
  static constexpr uint32_t kJobType = kDataObjTexture;
  static void Store(Record& r, CCorvathObj& job) { r.object = job.QueryTexture(); }
};
struct EffectKind : IdKind<C3DEffect> {
  static constexpr const char* kName = "effect";
  static constexpr uint32_t kJobType = kDataObjEffect;
  static void Store(Record& r, CCorvathObj& job) { r.object = job.QueryEffect(); }
};
struct SceneKind : IdKind<C3DScene> {
  static constexpr const char* kName = "scene";
  static constexpr uint32_t kJobType = kDataObjScene;
  static void Store(Record& r, CCorvathObj& job) { r.object = job.QueryScene(); }
};

// Hands a job of exigence 1 to a data thread; the job comes back loaded (the
// caller takes its object and destroys it) or null when it was not loaded in
// time (it then finishes through the per-frame hand-back). Without the thread
// the job waits on the pending list like a background one.
CCorvathObj* LoadAtOnce(ICorvathThread* thread, std::deque<IDataObj*>& pending, CCorvathObj* job) {
  // With no thread the record stays empty, so at-once queries for this id keep returning null
  // until the queued job is handed back.
  if (!thread) {
    pending.push_back(job);
    return nullptr;
  }
  // AddJob gives back the finished job or null.
  return static_cast<CCorvathObj*>(thread->AddJob(job));
}

// Finds or creates the record for an id and, for a new id, makes one load job; the record is
// entered before the job so a repeated query finds it and starts no second job.
template <typename Kind>
typename Kind::Object* QueryById(std::map<uint32_t, typename Kind::Record>& records, const gamedb::GameDB& db,
                                 bool paused, ICorvathThread* thread, std::deque<IDataObj*>& pending, uint32_t id,
                                 uint32_t exigence, uint32_t keep) {
  // Taken before the paused override, which would otherwise hide the request for never-at-once.
  const bool neverAtOnce = exigence == kExigenceNeverAtOnce;
  if (paused) exigence = kExigenceAtOnce;
  const uint32_t now = TimeGetTime();
  auto found = records.find(id);
  if (found != records.end()) {
    typename Kind::Record& record = found->second;
    // Last use is refreshed on every hit, even one that returns null.
    record.lastUse = now;
    // A record without object stands for a load under way.
    if (!Kind::Get(record) && exigence == kExigenceAtOnce) return nullptr;
    // Example: record keep 20000, new keep 5000: a mesh record ends with 5000, a texture, effect
    // or scene record stays at 20000.
    Kind::Keep(record, keep);
    return Kind::Get(record);
  }
  // The data base can upgrade a new id to at-once; the 32-bit kinds look it up with a high part of
  // 0.
  if (db.IsImmediate(Kind::kName, id, 0)) exigence = kExigenceAtOnce;
  if (neverAtOnce) exigence = 0;
  // Emplace cannot collide here since the lookup above failed.
  typename Kind::Record& record = records.emplace(id, Kind::Make(id, now, keep)).first->second;
  auto* job = new CCorvathObj(id, Kind::kJobType, nullptr, exigence);
  // Background jobs all go to the first pending list, the one the first data thread serves.
  if (exigence != kExigenceAtOnce) {
    pending.push_back(job);
    return nullptr;
  }
  // CorvathRelease deletes the job, so the objects are copied into the record first.
  if (CCorvathObj* loaded = LoadAtOnce(thread, pending, job)) {
    Kind::Store(record, *loaded);
    loaded->CorvathRelease();
  }
  // Null when the thread did not finish in time; the empty record then marks the load as under
  // way.
  return Kind::Get(record);
}

}  // namespace

// All four id kinds share the first data thread and its pending list.
C3DObj* CGameDataSetX::QueryMesh(uint32_t id, uint32_t exigence, uint32_t keep) {
  return QueryById<MeshKind>(meshes_, db_, paused_, threads_[0], pending_[0], id, exigence, keep);
}

C3DTexture* CGameDataSetX::QueryTexture(uint32_t id, uint32_t exigence, uint32_t keep) {
  return QueryById<TextureKind>(textures_, db_, paused_, threads_[0], pending_[0], id, exigence, keep);
}

C3DEffect* CGameDataSetX::QueryEffect(uint32_t id, uint32_t exigence, uint32_t keep) {
  return QueryById<EffectKind>(effects_, db_, paused_, threads_[0], pending_[0], id, exigence, keep);
}

C3DScene* CGameDataSetX::QueryScene(uint32_t id, uint32_t exigence, uint32_t keep) {
  return QueryById<SceneKind>(scenes_, db_, paused_, threads_[0], pending_[0], id, exigence, keep);
}

// Motion records are grouped by role part name, then keyed by a 64-bit id.
C3DMotion* CGameDataSetX::QueryMotion(const char* rolePartName, uint64_t id, uint32_t exigence, uint32_t keep) {
  const bool neverAtOnce = exigence == kExigenceNeverAtOnce;
  if (paused_) exigence = kExigenceAtOnce;
  // A null name or id 0 returns null and leaves no record.
  if (!rolePartName || id == 0) return nullptr;
  // A role part name seen for the first time gets an empty inner map here.
  std::map<uint64_t, MotionRecord>& records = motions_[rolePartName];
  const uint32_t now = TimeGetTime();
  auto found = records.find(id);
  if (found != records.end()) {
    MotionRecord& record = found->second;
    record.lastUse = now;
    if (!record.motion && exigence == kExigenceAtOnce) return nullptr;
    // Motions keep the larger keep time, as textures do.
    record.keep = std::max(record.keep, keep);
    return record.motion;
  }
  // Example: id 0x0000000500000007 gives idLow 7 and idHigh 5.
  const uint32_t idLow = static_cast<uint32_t>(id);
  const uint32_t idHigh = static_cast<uint32_t>(id >> 32);
  if (db_.IsImmediate(rolePartName, idLow, idHigh)) exigence = kExigenceAtOnce;
  if (neverAtOnce) exigence = 0;
  MotionRecord& record = records.emplace(id, MotionRecord{idLow, idHigh, nullptr, now, keep}).first->second;
  // The role part name travels as the job's index; Load and Prepared use it to find the motion's
  // file.
  auto* job = new CCorvathObj(static_cast<int64_t>(id), kDataObjMotion, rolePartName, exigence);
  if (exigence != kExigenceAtOnce) {
    pending_[0].push_back(job);
    return nullptr;
  }
  if (CCorvathObj* loaded = LoadAtOnce(threads_[0], pending_[0], job)) {
    record.motion = loaded->QueryMotion();
    loaded->CorvathRelease();
  }
  return record.motion;
}

// Animations are keyed by a hash of file and name and use the second data thread and the second
// pending list.
CAni* CGameDataSetX::QueryAni(const char* aniFile, const char* aniName, uint32_t exigence, uint32_t keep) {
  // A null or empty file or name returns null and makes no record.
  if (!aniFile || !*aniFile || !aniName || !*aniName) return nullptr;
  const uint32_t key = AniKey(aniFile, aniName);
  const bool neverAtOnce = exigence == kExigenceNeverAtOnce;
  if (paused_) exigence = kExigenceAtOnce;
  const uint32_t now = TimeGetTime();
  auto found = anis_.find(key);
  if (found != anis_.end()) {
    AniRecord& record = found->second;
    record.lastUse = now;
    // A hit with an animation, or any request not at once, overwrites keep and returns what the
    // record has, possibly null.
    if (record.ani || exigence != kExigenceAtOnce) {
      record.keep = keep;
      return record.ani;
    }
    // Loaded but without animation means the load ended with nothing; an at-once query returns
    // null without waiting.
    if (record.loaded) return nullptr;
    // The animation is under way on the second data thread: drive that
    // thread for a while (elapsed time in unsigned 32-bit, the clock wraps).
    const uint32_t start = record.lastUse;
    for (;;) {
      // Looked up again on each pass because the hand-back may erase the record.
      found = anis_.find(key);
      if (found == anis_.end() || found->second.loaded) break;
      if (TimePassed(TimeGetTime(), start, kAniWaitMs)) break;
      // Submitting, yielding and handing back moves the queued job along until it is loaded or
      // kAniWaitMs has passed.
      SubmitPendingJobs(true);
      Sleep(0);
      HandBackFinishedJobs(true);
    }
    // Null when the record was dropped or the wait ran out before the animation arrived.
    return found == anis_.end() ? nullptr : found->second.ani;
  }
  // Animations are not in the immediate lists.
  if (neverAtOnce) exigence = 0;
  // Loaded false marks the animation as under way for the wait above.
  AniRecord& record = anis_.emplace(key, AniRecord{key, nullptr, now, keep, false}).first->second;
  // The job carries the hash key as its id and the file and name as load info.
  auto* job = new CCorvathObj(key, kDataObjAni, nullptr, exigence);
  job->SetAniLoadInfo(aniFile, aniName);
  if (exigence != kExigenceAtOnce) {
    pending_[1].push_back(job);
    return nullptr;
  }
  if (CCorvathObj* loaded = LoadAtOnce(threads_[1], pending_[1], job)) {
    record.ani = loaded->QueryAni();
    // The animation is claimed before the job that made it is deleted.
    ClaimJobAni(record.ani);
    // Set even when the animation is null, so later at-once queries stop waiting.
    record.loaded = true;
    loaded->CorvathRelease();
  }
  return record.ani;
}

// Returns the record even while its mesh is still loading, and refreshes its last use; the pointer
// stays valid until that record is erased.
MeshRecord* CGameDataSetX::FindLoadedMesh(uint32_t id) {
  DATASET_CHECK(id != ID_NONE);
  auto found = meshes_.find(id);
  if (found == meshes_.end()) return nullptr;
  found->second.lastUse = TimeGetTime();
  return &found->second;
}

// Marks every motion record of every role part as used now.
void CGameDataSetX::TouchMotions() {
  const uint32_t now = TimeGetTime();
  for (auto& part : motions_) {
    for (auto& entry : part.second) entry.second.lastUse = now;
  }
}

// ---- releases ----

namespace {

// Absent ids are ignored; the callback runs only on a found entry.
template <typename Map, typename Erase>
void EraseIfPresent(Map& records, uint32_t id, Erase erase) {
  auto found = records.find(id);
  if (found != records.end()) erase(found);
}

}  // namespace

// False only when there is no record; a record still loading is erased as well.
bool CGameDataSetX::ReleaseTexture(uint32_t id) {
  auto found = textures_.find(id);
  if (found == textures_.end()) return false;
  EraseTextureRecord(found);
  return true;
}

bool CGameDataSetX::ReleaseScene(uint32_t id) {
  auto found = scenes_.find(id);
  if (found == scenes_.end()) return false;
  EraseSceneRecord(found);
  return true;
}

// The extended object record is tried before the simple one; either gives parallel mesh and
// texture id arrays.
bool CGameDataSetX::ReleaseObjectParts(uint32_t id) {
  const uint32_t* meshIds = nullptr;
  const uint32_t* textureIds = nullptr;
  uint32_t count = 0;
  if (const gamedb::SimpleObjExRecord* ex = db_.FindSimpleObjEx(id)) {
    meshIds = ex->meshId;
    textureIds = ex->textureId;
    count = ex->partCount;
  } else if (const gamedb::SimpleObjRecord* simple = db_.FindSimpleObj(id)) {
    meshIds = simple->meshId;
    textureIds = simple->textureId;
    count = simple->partCount;
  } else {
    // An id in neither table returns false and erases nothing.
    return false;
  }
  EraseMeshTextureParts(meshIds, textureIds, count);
  return true;
}

// Mesh and texture at the same index are erased together; a missing id at one index does not stop
// the other.
void CGameDataSetX::EraseMeshTextureParts(const uint32_t* meshIds, const uint32_t* textureIds, uint32_t count) {
  // Example: a part count of 12 with a maximum of 8 reads only the first 8 entries.
  count = std::min(count, gamedb::kObjectPartsMax);
  for (uint32_t i = 0; i < count; ++i) {
    EraseIfPresent(meshes_, meshIds[i], [this](std::map<uint32_t, MeshRecord>::iterator it) { EraseMeshRecord(it); });
    EraseIfPresent(textures_, textureIds[i],
                   [this](std::map<uint32_t, TextureRecord>::iterator it) { EraseTextureRecord(it); });
  }
}

// Erases the effect-object and texture records listed in the named effect's description.
bool CGameDataSetX::ReleaseEffectParts(const char* effectName) {
  if (!effectName) return false;
  const gamedb::EffectDescRecord* desc = db_.FindEffectDesc(effectName);
  if (!desc) return false;
  // The description's part count is clamped the same way as object parts.
  const uint32_t count = std::min(desc->partCount, gamedb::kEffectPartsMax);
  for (uint32_t i = 0; i < count; ++i) {
    EraseIfPresent(effects_, desc->effectObjectId[i],
                   [this](std::map<uint32_t, EffectRecord>::iterator it) { EraseEffectRecord(it); });
    EraseIfPresent(textures_, desc->textureId[i],
                   [this](std::map<uint32_t, TextureRecord>::iterator it) { EraseTextureRecord(it); });
  }
  // True whenever the description exists, even if no record was erased.
  return true;
}

bool CGameDataSetX::ReleaseRolePartItem(const RolePartItemId* item) {
  if (!item) return false;
  const gamedb::MeshPartRecord* parts = db_.FindRolePartItem(item->rolePartName, item->id);
  if (!parts) return false;
  // The clamp to the object parts maximum happens inside EraseMeshTextureParts.
  EraseMeshTextureParts(parts->meshId, parts->textureId, parts->partCount);
  return true;
}

// True once the role part exists, even when the id has no record.
bool CGameDataSetX::ReleaseMotion(const RolePartMotionId* motion) {
  if (!motion || !motion->rolePartName) return false;
  auto part = motions_.find(motion->rolePartName);
  if (part == motions_.end()) return false;
  auto found = part->second.find(motion->id);
  // The path tag goes to the shared release, which prints it if the motion is not known there.
  if (found != part->second.end()) EraseMotionRecord(part->second, found, kPathUnloadOrRelease);
  return true;
}

// True for valid strings whether or not a record existed.
bool CGameDataSetX::ReleaseAni(const AniFileName* ani) {
  if (!ani || !ani->aniFile || !*ani->aniFile || !ani->aniName || !*ani->aniName) return false;
  auto found = anis_.find(AniKey(ani->aniFile, ani->aniName));
  if (found != anis_.end()) EraseAniRecord(found);
  return true;
}

// ---- the download prefetch and the icons ----

IQ7ResourceCategory* CGameDataSetX::Category() {
  // The control is read atomically because SetNetResControl may swap it.
  IQ7NetResControl* control = netControl_.load();
  if (!control) return nullptr;
  IQ7NetResCore* core = control->GetCore();
  return core ? core->GetCategory() : nullptr;
}

// Queues the download of the package holding a named resource, at most once per name hash.
void CGameDataSetX::OnDecision(const char* fileName) {
  if (!fileName || !*fileName) return;
  // A control whose core has no category (not, or no longer, initialised)
  // means downloads are off; the name may be decided again later.
  IQ7ResourceCategory* category = Category();
  if (!category) return;
  const uint32_t id = dataset::HashResName(fileName);
  // Two names with the same hash count as one decision.
  if (!decided_.insert(id).second) return;
  NetResPackageRef where;
  // A resource found in no package is still marked as decided.
  if (category->FindPackageOfResource(id, where)) {
    // The package is appended to the core's download list.
    netControl_.load()->GetCore()->AppendDownloadItem(where.deque, where.package);
  }
}

CAni* CGameDataSetX::GetEmotionIcon(int index) {
  // With no emotion names there is no icon, and a modulo by zero is avoided.
  const int count = GetEmotionNameCount();
  if (count <= 0) return nullptr;
  // The remainder of truncating division: index -1 names "ICON-1".
  const std::string name = "ICON" + std::to_string(index % count);
  // Icons load at once from the shared icon file and are kept for 30 seconds.
  return QueryAni(kEmotionIconFile, name.c_str(), kExigenceAtOnce, kEmotionIconKeepMs);
}

// ---- removing records ----

void CGameDataSetX::EraseMeshRecord(std::map<uint32_t, MeshRecord>::iterator it) {
  // The default motion goes with its mesh.
  if (it->second.mesh) shared_.ReleaseMesh(it->second.mesh);
  // The record is erased after its shared object is let go; a record still loading has no object
  // and is simply removed.
  meshes_.erase(it);
}

void CGameDataSetX::EraseTextureRecord(std::map<uint32_t, TextureRecord>::iterator it) {
  // The shared release only drops one reference; the texture survives while other users hold it.
  if (it->second.object) shared_.ReleaseTexture(it->second.object);
  textures_.erase(it);
}

void CGameDataSetX::EraseEffectRecord(std::map<uint32_t, EffectRecord>::iterator it) {
  if (it->second.object) shared_.ReleaseEffect(it->second.object);
  effects_.erase(it);
}

void CGameDataSetX::EraseSceneRecord(std::map<uint32_t, SceneRecord>::iterator it) {
  if (it->second.object) shared_.ReleaseScene(it->second.object);
  scenes_.erase(it);
}

// Animations are freed here directly instead of through the shared reference counts.
void CGameDataSetX::EraseAniRecord(std::map<uint32_t, AniRecord>::iterator it) {
  // Animations are not shared: the engine object's own release.
  if (it->second.ani) it->second.ani->Release();
  anis_.erase(it);
}

// Motion records live in per-part maps, so the owning map comes with the iterator.
void CGameDataSetX::EraseMotionRecord(std::map<uint64_t, MotionRecord>& records,
                                      std::map<uint64_t, MotionRecord>::iterator it, int path) {
  if (it->second.motion) shared_.ReleaseMotion(it->second.motion, path);
  records.erase(it);
}

// Erasing from begin until empty keeps each iterator valid, since only the erased one is
// invalidated.
void CGameDataSetX::ClearMeshRecords() {
  while (!meshes_.empty()) EraseMeshRecord(meshes_.begin());
}

void CGameDataSetX::ClearTextureRecords() {
  while (!textures_.empty()) EraseTextureRecord(textures_.begin());
}

void CGameDataSetX::ClearEffectRecords() {
  while (!effects_.empty()) EraseEffectRecord(effects_.begin());
}

void CGameDataSetX::ClearSceneRecords() {
  while (!scenes_.empty()) EraseSceneRecord(scenes_.begin());
}

void CGameDataSetX::ClearAniRecords() {
  while (!anis_.empty()) EraseAniRecord(anis_.begin());
}

// The inner maps are emptied first so every motion is released; then the part names themselves are
// dropped.
void CGameDataSetX::ClearMotionRecords() {
  for (auto& part : motions_) {
    while (!part.second.empty()) EraseMotionRecord(part.second, part.second.begin(), kPathUnloadOrRelease);
  }
  motions_.clear();
}

}  // namespace dataset
