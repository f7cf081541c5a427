// The loading job CCorvathObj and GameDataSet_LoadQ7DomainResource. Jobs
// reach the data set through the process-wide pointer.
#include "dataset/load_job.h"

#include <string>

#include "HvPackage.h"
#include "IQ7NetResControl.h"
#include "base/handles.h"
#include "corvath.h"
#include "dataset/assert_log.h"
#include "dataset/data_set_x.h"
#include "dataset/res_hash.h"
#include "lumisk.h"

using dataset::g_pGameDataSet;

namespace {

// AniGetFileName fills at most this many names.
constexpr int kAniFileNamesMax = 64;

// The letters A to Z lower-cased, every other byte unchanged (the resource
// ids of the hash bin files are made from such names).
std::string LowerAsciiLetters(const char* text) {
  // Works on a copy; the caller's text is left as it is.
  std::string name(text);
  for (char& c : name) {
    // Only ASCII capitals change, so bytes of multibyte names pass through untouched.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

// The text of an id in a table: null when not entered, "" when entered empty.
const char* TextOf(const gamedb::IdTextTable* table, uint64_t id) {
  if (!table) return nullptr;
  auto found = table->find(id);
  if (found == table->end()) return nullptr;
  // A null text stored under the id counts as entered but empty.
  return found->second ? found->second : "";
}

// Adds the file of a 32-bit id of a table, logging the two failures.
void AddTableFile(const gamedb::IdTextTable* table, uint32_t id, const char* notFound, const char* empty,
                  std::set<std::string>& files) {
  // Id 0 adds no file and logs nothing.
  if (id == 0) return;
  const char* text = TextOf(table, id);
  if (!text) {
    // The two messages take the id as their one argument.
    LogMsg(notFound, id);
  } else if (!*text) {
    LogMsg(empty, id);
  } else {
    // Names are lowercased so case variants of one file collapse in the set.
    files.insert(LowerAsciiLetters(text));
  }
}

// The control's core; null without a control.
IQ7NetResCore* CoreOf(IQ7NetResControl* control) { return control ? control->GetCore() : nullptr; }

}  // namespace

// A null index is stored as an empty string, so GetIndex never returns null.
CCorvathObj::CCorvathObj(int64_t id, uint32_t type, const char* index, uint32_t exigence)
    : index_(index ? index : ""), exigence_(exigence), type_(type), id_(id) {}

CCorvathObj::CCorvathObj(const CCorvathObj& other) = default;
CCorvathObj& CCorvathObj::operator=(const CCorvathObj& other) = default;

// Nothing is undone once the data set is gone; otherwise the job leaves the waiter list and, if
// still waiting on a download, is cancelled with the core.
CCorvathObj::~CCorvathObj() {
  if (!g_pGameDataSet) return;
  g_pGameDataSet->ForgetDownloadWaiter(this);
  if (NetStatusValue() != kNetWaiting) return;
  if (IQ7NetResCore* core = CoreOf(g_pGameDataSet->GetNetResControl())) core->CancelInstance(this);
}

uint32_t CCorvathObj::GetType() { return type_; }
int64_t CCorvathObj::GetID() { return id_; }
uint32_t CCorvathObj::GetExigence() { return exigence_; }
void CCorvathObj::CorvathRelease() { delete this; }
void CCorvathObj::LoadFinish() {}

// Status waiting gives false, done gives true, and any status other than none also gives false;
// only none goes on to collect the job's files and decide whether downloads are needed.
bool CCorvathObj::Prepared() {
  const int status = NetStatusValue();
  if (status == kNetWaiting) return false;
  if (status == kNetDone) return true;
  if (status != kNetNone) return false;

  std::set<std::string> files;
  dataset::CGameDataSetX* set = g_pGameDataSet;
  if (set) {
    // The tables stay read-locked until the end of this block.
    const base::WriterFirstRead reading(set->TablesLock());
    const gamedb::GameDB& db = set->Db();
    // Without a current name set the texture, effect and mesh cases log not found.
    const gamedb::ResourceNameSet* names = db.currentSet;
    // The 32-bit kinds use only the low half of the id.
    const uint32_t id32 = static_cast<uint32_t>(id_);
    switch (type_) {
      case kDataObjTexture:
        AddTableFile(names ? &names->textures : nullptr, id32, "3d texture [%u] not found!",
                     "Error: \t3d texture [%u] file name is empty!", files);
        break;
      case kDataObjEffect:
        AddTableFile(names ? &names->effects : nullptr, id32, "3d effect [%u] not found!",
                     "Error: \t3d effect [%u] file name is empty!", files);
        break;
      case kDataObjMesh:
        AddTableFile(names ? &names->meshes : nullptr, id32, "Error: Mesh [%u] not found!",
                     "Error: \tMesh [%u] file name is empty!", files);
        break;
      case kDataObjScene:
        // Scenes are looked up by the full id in the scene table, not in the current name set.
        if (id_ != 0) {
          const char* text = TextOf(&db.scenes, static_cast<uint64_t>(id_));
          if (!text) {
            LogMsg("3d scene [%u] not found!", id32);
          } else if (!*text) {
            LogMsg("Error: \t3d scene [%u] file name is empty!", id32);
          } else {
            files.insert(LowerAsciiLetters(text));
          }
        }
        break;
      case kDataObjMotion:
        if (id_ != 0) {
          const uint64_t id = static_cast<uint64_t>(id_);
          const char* text =
              db.GetRolePartText(index_.c_str(), static_cast<uint32_t>(id), static_cast<uint32_t>(id >> 32));
          // A motion without text logs nothing; only an empty text is logged.
          if (text && !*text) {
            LogMsg("Error: \t3d motion [%s - %I64d] file name is empty!", index_.c_str(), id_);
          } else if (text) {
            files.insert(LowerAsciiLetters(text));
          }
        }
        break;
      case kDataObjAni: {
        // The array starts zeroed and the loop also stops at 64, so an over-large count cannot
        // read past it.
        const char* found[kAniFileNamesMax] = {};
        const int count = AniGetFileName(aniFile_.c_str(), aniName_.c_str(), found, kAniFileNamesMax);
        for (int i = 0; i < count && i < kAniFileNamesMax; ++i) {
          if (found[i]) files.insert(LowerAsciiLetters(found[i]));
        }
        break;
      }
      default:
        break;
    }
  }
  // No files means nothing to fetch, so the job counts as prepared.
  if (files.empty()) return true;
  // A started download leaves the job unprepared until the status changes.
  return !OccurNetResDownload(files);
}

// Queues a request for each file that is neither on disk nor outside every package and returns
// whether any was queued.
bool CCorvathObj::OccurNetResDownload(const std::set<std::string>& files) {
  if (!g_pGameDataSet) return false;
  IQ7NetResCore* core = CoreOf(g_pGameDataSet->GetNetResControl());
  IQ7ResourceCategory* category = core ? core->GetCategory() : nullptr;
  // A control whose core has no category is not (or no longer) initialised:
  // downloads are off and the job loads what is present.
  if (!category) return false;
  bool requested = false;
  for (const std::string& file : files) {
    // Files already present are never requested.
    if (HvFCheck(file.c_str(), FILETYPE_ANY)) continue;
    NetResPackageRef where;
    if (!category->FindPackageOfResource(dataset::HashResName(file.c_str()), where)) continue;
    // Each request holds this job and the address of its status word.
    requests_.push_back(tagNetResReqDesc{this, where.deque, where.package, 1, &netStatus_});
    requested = true;
  }
  // Published with release order after all requests are queued; NetStatusValue reads it with
  // acquire order.
  if (requested) __atomic_store_n(&netStatus_, static_cast<int>(kNetWaiting), __ATOMIC_RELEASE);
  return requested;
}

// Requests come out in the order they were queued.
bool CCorvathObj::PopNetResReqDesc(tagNetResReqDesc& desc) {
  if (requests_.empty()) return false;
  desc = requests_.front();
  requests_.pop_front();
  return true;
}

void CCorvathObj::Load(bool) {
  dataset::CGameDataSetX* set = g_pGameDataSet;
  DATASET_CHECK(g_pGameDataSet != NULL);
  if (!set) return;
  // A render context stored under the thread key is applied once and the slot cleared, so later
  // jobs on that thread skip this.
  const unsigned long key = set->ThreadKey();
  if (const uintptr_t context = CorvathGetAppID(key)) {
    SetRenderThreadContext(context);
    CorvathSetAppID(key, 0);
  }
  const uint32_t low = static_cast<uint32_t>(id_);
  // Example: id 0x0000000500000007 gives low 7 and high 5; only motions use the high half.
  const uint32_t high = static_cast<uint32_t>(static_cast<uint64_t>(id_) >> 32);
  // The creation operations find the file names in the tables.
  const base::WriterFirstRead reading(set->TablesLock());
  switch (type_) {
    case kDataObjTexture: texture_ = set->CreateTexture(low, forceReload_, changeAsset_); break;
    case kDataObjEffect: effect_ = set->CreateEffect(low, forceReload_, changeAsset_); break;
    // A mesh job also fills motion_ with the mesh's default motion.
    case kDataObjMesh: mesh_ = set->CreateMesh(low, &motion_, forceReload_, changeAsset_); break;
    case kDataObjMotion: motion_ = set->CreateMotion(low, high, index_.c_str(), forceReload_, changeAsset_); break;
    // Animations and scenes ignore the reload and change-asset flags.
    case kDataObjAni: ani_ = set->CreateAni(aniFile_.c_str(), aniName_.c_str()); break;
    case kDataObjScene: scene_ = set->CreateScene(low); break;
    default: break;
  }
}

C3DTexture* CCorvathObj::QueryTexture() { return texture_; }
C3DEffect* CCorvathObj::QueryEffect() { return effect_; }
C3DMotion* CCorvathObj::QueryMotion() { return motion_; }
C3DObj* CCorvathObj::QueryMesh() { return mesh_; }
C3DScene* CCorvathObj::QueryScene() { return scene_; }
CAni* CCorvathObj::QueryAni() { return ani_; }
const char* CCorvathObj::GetIndex() { return index_.c_str(); }
void CCorvathObj::SetForceReload() { forceReload_ = true; }
void CCorvathObj::SetChangeAsset() { changeAsset_ = true; }
bool CCorvathObj::IsForceReload() { return forceReload_; }
bool CCorvathObj::IsChangeAsset() { return changeAsset_; }

void CCorvathObj::SetAniLoadInfo(const char* aniFile, const char* aniName) {
  aniFile_ = aniFile ? aniFile : "";
  aniName_ = aniName ? aniName : "";
}

int CCorvathObj::NetStatusValue() const { return __atomic_load_n(&netStatus_, __ATOMIC_ACQUIRE); }

// A job that is not at once is queued and returned itself; an at-once job returns the finished
// job, or null when no thread exists or it did not finish in time.
IDataObj* GameDataSet_LoadQ7DomainResource(IDataObj* job) {
  dataset::CGameDataSetX* set = g_pGameDataSet;
  if (!set || !job) return nullptr;
  if (job->GetExigence() != 1) {
    set->AppendPendingJob(job);
    return job;
  }
  ICorvathThread* thread = set->DataThread(0);
  // Without data threads the job waits for them like a background one.
  if (!thread) {
    set->AppendPendingJob(job);
    return nullptr;
  }
  IDataObj* finished = thread->AddJob(job);
  // Null when the thread did not finish the job in time.
  if (!finished) return nullptr;
  // The game client takes over what the job made; an animation is then its own.
  if (finished->GetType() == kDataObjAni) set->ClaimJobAni(static_cast<CCorvathObj*>(finished)->QueryAni());
  // For a CCorvathObj LoadFinish does nothing.
  finished->LoadFinish();
  return finished;
}
