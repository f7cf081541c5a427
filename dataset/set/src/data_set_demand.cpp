// Resource demands: their file names (GameDataSynchronize), the five checks
// against the packed file system and SynchronizeGameData.
#include <cstddef>

#include "HvPackage.h"
#include "dataset/data_set_x.h"
#include "dataset/demand_checks.h"
#include "gamedb/checks.h"
#include "lumisk.h"

namespace dataset {
namespace {

// The source name the assertion text carries (no folder, no extension).
constexpr const char* kSourceName = "data_set_demand";

// AniGetFileName gives at most this many file names of one animation.
constexpr int kAniFileNamesMax = 64;

// An animation file ending in this (any case) needs the file with "png" in
// place of its last three letters as well.
constexpr char kMaskSuffix[] = ".MSK";
// sizeof counts the closing null, so the length is the four visible characters of ".MSK".
constexpr size_t kMaskSuffixLength = sizeof kMaskSuffix - 1;

// printf of a null text is undefined outside the game's own C library; the
// messages show what that library prints.
const char* Shown(const char* text) { return text ? text : "(null)"; }

// A missing id gives null, and Enter logs that as a missing file the same way as a null text
// stored for the id.
const char* TextOf(const gamedb::IdTextTable& table, uint32_t id) {
  auto it = table.find(id);
  return it == table.end() ? nullptr : it->second;
}

// The name must be longer than the suffix, so ".MSK" alone does not count. For "body.msk", at is
// 4, the lowercase letters fold to match, and Animations adds the twin "body.png" by keeping all
// but the last three characters.
bool EndsWithMask(const std::string& name) {
  if (name.size() <= kMaskSuffixLength) return false;
  const size_t at = name.size() - kMaskSuffixLength;
  for (size_t i = 0; i < kMaskSuffixLength; ++i) {
    char c = name[at + i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != kMaskSuffix[i]) return false;
  }
  return true;
}

// Walks the demand's resources into the set, logging what cannot be found.
class DemandCollector {
 public:
  // The three tables are read once, from the set that is current at construction. With no current
  // set all three stay null, and every mesh, texture and effect object id is logged as missing.
  DemandCollector(CGameDataSetX& dataSet, std::set<std::string>& files) : dataSet_(dataSet), files_(files) {
    const gamedb::ResourceNameSet* names = dataSet.Db().currentSet;
    meshes_ = names ? &names->meshes : nullptr;
    effectObjects_ = names ? &names->effects : nullptr;
    textures_ = names ? &names->textures : nullptr;
  }

  void Animations(CGameDataSet::IResourceDemand& demand) {
    for (int i = 0; i < demand.GetAniCount(); ++i) {
      const AniFileName ani = demand.GetAni(i);
      const char* names[kAniFileNamesMax] = {};
      // The slots start null, so any slot AniGetFileName leaves unfilled is skipped below. A count
      // above the array is cut to its size, and zero or a negative count is logged.
      int count = AniGetFileName(ani.aniFile, ani.aniName, names, kAniFileNamesMax);
      if (count > kAniFileNamesMax) count = kAniFileNamesMax;
      if (count <= 0) {
        DebugMsg("Fail to find AniIndex [%s - %s]", Shown(ani.aniFile), Shown(ani.aniName));
        continue;
      }
      for (int n = 0; n < count; ++n) {
        if (!names[n]) continue;
        std::string name(names[n]);
        if (EndsWithMask(name)) {
          // Built without a length limit: a twin cut short would name some
          // other file and let a missing png pass the check.
          std::string png = name.substr(0, name.size() - 3) + "png";
          files_.insert(std::move(png));
        }
        files_.insert(std::move(name));
      }
    }
  }

  void SimpleObjects(CGameDataSet::IResourceDemand& demand) {
    for (int i = 0; i < demand.GetObjCount(); ++i) {
      const uint32_t id = demand.GetObj(i);
      // The extended record is looked up first and wins over the plain one. Only the extended
      // record has a second texture, where 0 means none. Each loop is bounded by both partCount
      // and kObjectPartsMax, so a larger partCount never reads past the part arrays.
      if (const gamedb::SimpleObjExRecord* ex = dataSet_.FindSimpleObjEx(id)) {
        for (uint32_t p = 0; p < ex->partCount && p < gamedb::kObjectPartsMax; ++p) {
          Mesh(ex->meshId[p], "Fail to find SimpleObj 3DObj [%d]");
          Texture(ex->textureId[p], "Fail to find SimpleObj Texture [%d]");
          if (ex->secondTextureId[p] != 0) Texture(ex->secondTextureId[p], "Fail to find SimpleObj Texture [%d]");
        }
      } else if (const gamedb::SimpleObjRecord* simple = dataSet_.FindSimpleObj(id)) {
        for (uint32_t p = 0; p < simple->partCount && p < gamedb::kObjectPartsMax; ++p) {
          Mesh(simple->meshId[p], "Fail to find SimpleObj 3DObj [%d]");
          Texture(simple->textureId[p], "Fail to find SimpleObj Texture [%d]");
        }
      } else {
        DebugMsg("Fail to find 3DSimpleObj [%d]", static_cast<int>(id));
      }
    }
  }

  void Effects(CGameDataSet::IResourceDemand& demand) {
    for (int i = 0; i < demand.GetEffectCount(); ++i) {
      const char* pszEffectTitle = demand.GetEffect(i);
      // What happens after the assertion depends on the macro. If the code goes on, Shown prints a
      // null title as "(null)" in the message below.
      if (pszEffectTitle == nullptr) GAMEDB_ASSERT_TEXT(kSourceName, "pszEffectTitle != NULL");
      const gamedb::EffectDescRecord* desc = dataSet_.FindEffectDesc(pszEffectTitle);
      if (!desc) {
        DebugMsg("Fail to find Effect Title [%s]", Shown(pszEffectTitle));
        continue;
      }
      for (uint32_t p = 0; p < desc->partCount && p < gamedb::kEffectPartsMax; ++p) {
        // Effect objects are named from the set's effect table, and their textures from the same
        // texture table that the other kinds use.
        Enter(effectObjects_, desc->effectObjectId[p], "Fail to find Effect 3DObj [%d]");
        Texture(desc->textureId[p], "Fail to find Effect Texture [%d]");
      }
    }
  }

  void RoleParts(CGameDataSet::IResourceDemand& demand) {
    for (int i = 0; i < demand.GetRolePartCount(); ++i) {
      const RolePartItemId item = demand.GetRolePart(i);
      const gamedb::MeshPartRecord* record = dataSet_.FindRolePartItem(item.rolePartName, item.id);
      if (!record) continue;  // passed over without a message
      for (uint32_t p = 0; p < record->partCount && p < gamedb::kObjectPartsMax; ++p) {
        Mesh(record->meshId[p], "Fail to find RolePart 3DObj [%d]");
        Texture(record->textureId[p], "Fail to find RolePart Texture [%d]");
        if (record->secondTextureId[p] != 0) Texture(record->secondTextureId[p], "Fail to find RolePart Texture [%d]");
      }
    }
  }

  void Motions(CGameDataSet::IResourceDemand& demand) {
    for (int i = 0; i < demand.GetMotionCount(); ++i) {
      const RolePartMotionId motion = demand.GetMotion(i);
      // The 64-bit id is split into its low and high halves. For example, id 0x0000000500000003 is
      // looked up as 3 and 5.
      const char* file = dataSet_.GetRolePartText(motion.rolePartName, static_cast<uint32_t>(motion.id),
                                                  static_cast<uint32_t>(motion.id >> 32));
      if (file) {
        files_.insert(file);
      } else {
        DebugMsg("Fail to find Role Motion [%s - %I64d]", Shown(motion.rolePartName), static_cast<long long>(motion.id));
      }
    }
  }

  void PlainFiles(CGameDataSet::IResourceDemand& demand) {
    for (int i = 0; i < demand.GetFileCount(); ++i) {
      // A demand of the game client may give null; there is no file to enter.
      if (const char* file = demand.GetFile(i)) files_.insert(file);
    }
  }

 private:
  // Both helpers log through Enter with the caller's message when their table is null or lacks the
  // id.
  void Mesh(uint32_t id, const char* missing) { Enter(meshes_, id, missing); }
  void Texture(uint32_t id, const char* missing) { Enter(textures_, id, missing); }

  // missing is one of the fixed messages above, with one %d for the id.
  void Enter(const gamedb::IdTextTable* table, uint32_t id, const char* missing) {
    const char* file = table ? TextOf(*table, id) : nullptr;
    if (file) {
      files_.insert(file);
    } else {
      DebugMsg(missing, static_cast<int>(id));
    }
  }

  // Both are references, so the collector writes straight into the caller's set and must not
  // outlive it or the data set.
  CGameDataSetX& dataSet_;
  std::set<std::string>& files_;
  const gamedb::IdTextTable* meshes_ = nullptr;
  const gamedb::IdTextTable* effectObjects_ = nullptr;
  const gamedb::IdTextTable* textures_ = nullptr;
};

}  // namespace

// The six walks fill files, so duplicates collapse and the names come out in sorted order. Every
// name then in files, including any the caller put there before, is appended to list as a c_str
// pointer. These pointers stay valid only while files lives unchanged. A null demand, or one that
// yields no names, gives kSyncNothing and leaves list as it was.
int GameDataSynchronize(CGameDataSetX& dataSet, CGameDataSet::IResourceDemand* demand, std::set<std::string>& files,
                        std::vector<const char*>& list) {
  if (!demand) return kSyncNothing;
  DemandCollector collector(dataSet, files);
  collector.Animations(*demand);
  collector.SimpleObjects(*demand);
  collector.Effects(*demand);
  collector.RoleParts(*demand);
  collector.Motions(*demand);
  collector.PlainFiles(*demand);
  if (files.empty()) return kSyncNothing;
  list.reserve(list.size() + files.size());
  for (const std::string& file : files) list.push_back(file.c_str());
  return kSyncFiles;
}

// The result is true only when at least one name was gathered and HvFCheck finds each one; it
// stops at the first miss. Ids whose names cannot be found are only logged, so they add nothing to
// check.
bool CheckDemand(CGameDataSetX& dataSet, CGameDataSet::IResourceDemand& demand) {
  std::set<std::string> files;
  std::vector<const char*> list;
  if (GameDataSynchronize(dataSet, &demand, files, list) != kSyncFiles) return false;
  for (const char* file : list) {
    if (!HvFCheck(file, FILETYPE_ANY)) return false;
  }
  return true;
}

// demand is used only when the result is kSyncFiles, which a null demand never gives. The list
// points into the local set, so OnFileList must copy any name it keeps beyond the call.
int CGameDataSetX::SynchronizeGameData(IResourceDemand* demand, uint32_t userValue) {
  std::set<std::string> files;
  std::vector<const char*> list;
  const int result = GameDataSynchronize(*this, demand, files, list);
  if (result == kSyncFiles) demand->OnFileList(static_cast<int>(list.size()), list.data(), userValue);
  return result;
}

// A null or empty title is false at once, without building a demand.
bool CGameDataSetX::CheckEffectDemain(const char* effectTitle) {
  if (!effectTitle || !*effectTitle) return false;
  CCheckEffectDemain demand(effectTitle);
  return CheckDemand(*this, demand);
}

bool CGameDataSetX::CheckAniDemain(const AniFileName* ani) {
  // Both the file and the name of the animation must be non-empty, or the check is false.
  if (!ani || !ani->aniFile || !*ani->aniFile || !ani->aniName || !*ani->aniName) return false;
  CCheckAniDemain demand(ani);
  return CheckDemand(*this, demand);
}

// No id is refused here. An unknown id is logged during collection and, with nothing gathered, the
// check comes out false.
bool CGameDataSetX::Check3DObjDemain(uint32_t simpleObjId) {
  CCheck3DObjDemain demand(simpleObjId);
  return CheckDemand(*this, demand);
}

bool CGameDataSetX::CheckRolePartDemain(const RolePartItemId* item) {
  if (!item) return false;
  CCheckRolePartDemain demand(item);
  return CheckDemand(*this, demand);
}

// An empty part name is refused before the motion's 64-bit id is looked at.
bool CGameDataSetX::CheckMotionDemain(const RolePartMotionId* motion) {
  if (!motion || !motion->rolePartName || !*motion->rolePartName) return false;
  CCheckMotionDemain demand(motion);
  return CheckDemand(*this, demand);
}

}  // namespace dataset
