// Resource demands the data set builds itself: CResourceCheckDemain names
// nothing; each derived class names exactly one resource (count 1, the item
// whatever the index). They point at the caller's texts and values and live
// only for the check that made them. GameDataSynchronize turns any demand into
// the file names of its resources.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "dataset/game_data_set.h"

namespace dataset {

class CGameDataSetX;

class CResourceCheckDemain : public CGameDataSet::IResourceDemand {
 public:
  int GetEffectCount() override { return 0; }
  const char* GetEffect(int) override { return nullptr; }
  int GetAniCount() override { return 0; }
  AniFileName GetAni(int) override { return AniFileName{}; }
  int GetObjCount() override { return 0; }
  uint32_t GetObj(int) override { return 0; }
  int GetRolePartCount() override { return 0; }
  RolePartItemId GetRolePart(int) override { return RolePartItemId{}; }
  int GetMotionCount() override { return 0; }
  RolePartMotionId GetMotion(int) override { return RolePartMotionId{}; }
  int GetFileCount() override { return 0; }
  const char* GetFile(int) override { return nullptr; }
  void OnFileList(int, const char**, uint32_t) override {}
  void Extra1(uint32_t) override {}
  void Extra2(uint32_t, uint32_t) override {}
  void Extra3(uint32_t, uint32_t) override {}
};

class CCheckEffectDemain : public CResourceCheckDemain {
 public:
  explicit CCheckEffectDemain(const char* title) : title_(title) {}
  int GetEffectCount() override { return 1; }
  const char* GetEffect(int) override { return title_; }

 private:
  const char* title_;
};

class CCheckAniDemain : public CResourceCheckDemain {
 public:
  explicit CCheckAniDemain(const AniFileName* ani) : ani_(ani) {}
  int GetAniCount() override { return 1; }
  AniFileName GetAni(int) override { return *ani_; }

 private:
  const AniFileName* ani_;
};

class CCheck3DObjDemain : public CResourceCheckDemain {
 public:
  explicit CCheck3DObjDemain(uint32_t id) : id_(id) {}
  int GetObjCount() override { return 1; }
  uint32_t GetObj(int) override { return id_; }

 private:
  uint32_t id_;
};

class CCheckRolePartDemain : public CResourceCheckDemain {
 public:
  explicit CCheckRolePartDemain(const RolePartItemId* item) : item_(item) {}
  int GetRolePartCount() override { return 1; }
  RolePartItemId GetRolePart(int) override { return *item_; }

 private:
  const RolePartItemId* item_;
};

class CCheckMotionDemain : public CResourceCheckDemain {
 public:
  explicit CCheckMotionDemain(const RolePartMotionId* motion) : motion_(motion) {}
  int GetMotionCount() override { return 1; }
  RolePartMotionId GetMotion(int) override { return *motion_; }

 private:
  const RolePartMotionId* motion_;
};

// Result of GameDataSynchronize.
enum SyncResult : int { kSyncNothing = 0, kSyncFiles = 3 };

// Collects the file names of every resource the demand names (byte-wise
// ordered, each once) into files and, when any was found, their texts in
// that order into list (pointing into files). Game thread; the tables must
// not be reloaded meanwhile.
int GameDataSynchronize(CGameDataSetX& dataSet, CGameDataSet::IResourceDemand* demand, std::set<std::string>& files,
                        std::vector<const char*>& list);

// The demand check: false when nothing is collected or a file is missing
// from the packed file system.
bool CheckDemand(CGameDataSetX& dataSet, CGameDataSet::IResourceDemand& demand);

}  // namespace dataset
