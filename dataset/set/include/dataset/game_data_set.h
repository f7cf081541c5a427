// The data set as the game client sees it: CGameDataSet (the main interface
// that GameDataSetQuery returns), its secondary interfaces IDataIcon and
// IQ7DecisionListener, the resource demand interface, the argument values the
// release and check operations take, and the mesh record FindLoadedMesh hands
// out. Slot order and the 32-bit layouts are the contract with the game
// client (checked by the tests through member pointers). CGameDataSet has no
// virtual destructor: GameDataSetDestroy ends the object, so no compiler-made
// destructor entries sit in its table. Free of windows.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine_types.h"
#include "gamedb/records.h"

class IQ7NetResControl;

// An animation by file and name (ReleaseAni, CheckAniDemain, demand items).
struct AniFileName {
  const char* aniFile;
  const char* aniName;
};

// A role-part item by role-part name and 32-bit id.
struct RolePartItemId {
  const char* rolePartName;
  uint32_t id;
};

// A motion by role-part name and 64-bit id; the id sits at offset 8 on both
// pointer sizes.
struct RolePartMotionId {
  const char* rolePartName;
  alignas(8) uint64_t id;
};

// The loaded-mesh record FindLoadedMesh returns; its field order is part of
// the interface. Times are TimeGetTime milliseconds; keep 0 means the mesh
// lifetime, all ones never unload.
struct MeshRecord {
  uint32_t id;
  C3DObj* mesh;
  C3DMotion* defaultMotion;
  uint32_t lastUse;
  uint32_t keep;
};

// Keep time meaning "never unload" and pause length meaning "no end".
constexpr uint32_t kKeepForever = 0xFFFFFFFFu;

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(MeshRecord) == 20, "mesh record: five 32-bit fields");
static_assert(offsetof(MeshRecord, mesh) == 4 && offsetof(MeshRecord, defaultMotion) == 8 &&
                  offsetof(MeshRecord, lastUse) == 12 && offsetof(MeshRecord, keep) == 16,
              "mesh record fields in their order");
static_assert(offsetof(RolePartItemId, id) == 4, "role-part item id: the id after the text");
static_assert(offsetof(AniFileName, aniName) == 4, "animation: the name after the file");
static_assert(sizeof(RolePartMotionId) == 16, "role-part motion id: text, pad, 64-bit id");
static_assert(sizeof(RolePartItemId) == 8, "role-part item id: text and id");
static_assert(sizeof(AniFileName) == 8, "animation: two texts");
#endif
static_assert(__builtin_offsetof(RolePartMotionId, id) == 8, "the 64-bit id at offset 8");

// The emotion icons of the data set (GetSubInterface(0)).
class IDataIcon {
 public:
  virtual CAni* GetEmotionIcon(int index) = 0;  // 0

 protected:
  ~IDataIcon() = default;
};

// Told of every file name the game decides it will need soon (a download
// prefetch).
class IQ7DecisionListener {
 public:
  virtual void OnDecision(const char* fileName) = 0;  // 0

 protected:
  ~IQ7DecisionListener() = default;
};

class CGameDataSet {
 public:
  // The resources a caller is about to need; the data set turns them into
  // file names (SynchronizeGameData, the check operations). Items come in
  // pairs: a count, then the index-th item.
  class IResourceDemand {
   public:
    virtual int GetEffectCount() = 0;                                   // 0
    virtual const char* GetEffect(int index) = 0;                       // 1
    virtual int GetAniCount() = 0;                                      // 2
    virtual AniFileName GetAni(int index) = 0;                          // 3
    virtual int GetObjCount() = 0;                                      // 4
    virtual uint32_t GetObj(int index) = 0;                             // 5
    virtual int GetRolePartCount() = 0;                                 // 6
    virtual RolePartItemId GetRolePart(int index) = 0;                  // 7
    virtual int GetMotionCount() = 0;                                   // 8
    virtual RolePartMotionId GetMotion(int index) = 0;                  // 9
    virtual int GetFileCount() = 0;                                     // 10
    virtual const char* GetFile(int index) = 0;                         // 11
    virtual void OnFileList(int count, const char** files, uint32_t userValue) = 0;  // 12
    virtual void Extra1(uint32_t value) = 0;                            // 13: never called by the data set
    virtual void Extra2(uint32_t first, uint32_t second) = 0;           // 14: never called by the data set
    virtual void Extra3(uint32_t first, uint32_t second) = 0;           // 15: never called by the data set
    virtual ~IResourceDemand() {}                                       // 16 (two entries)
  };

  // Exigence: 1 loads at once, 3 background that neither the pause nor the
  // immediate lists turn into at once, others background. keep: 0 the kind's
  // lifetime, kKeepForever never unload, else milliseconds.
  virtual bool Init(const char* mainFolder, const char* patchFolder) = 0;                      // 0
  virtual bool InitStrRes() = 0;                                                               // 1
  virtual bool InitUStrRes() = 0;                                                              // 2
  virtual void Release() = 0;                                                                  // 3
  virtual void Process() = 0;                                                                  // 4
  virtual CAni* QueryAni(const char* aniFile, const char* aniName, uint32_t exigence, uint32_t keep) = 0;  // 5
  virtual C3DObj* QueryMesh(uint32_t id, uint32_t exigence, uint32_t keep) = 0;                // 6
  virtual C3DTexture* QueryTexture(uint32_t id, uint32_t exigence, uint32_t keep) = 0;         // 7
  virtual C3DEffect* QueryEffect(uint32_t id, uint32_t exigence, uint32_t keep) = 0;           // 8
  virtual C3DMotion* QueryMotion(const char* rolePartName, uint64_t id, uint32_t exigence, uint32_t keep) = 0;  // 9
  virtual MeshRecord* FindLoadedMesh(uint32_t id) = 0;                                         // 10
  virtual void* NullQuery(uintptr_t unused) = 0;                                               // 11
  virtual C3DEffect* CreateEffect(uint32_t id, bool forceReload, bool changeAsset) = 0;        // 12
  virtual const char* GetSoundFileName(uint32_t id) = 0;                                       // 13
  virtual const char* GetLanguageName() = 0;                                                   // 14
  virtual const char* GetRolePartText(const char* rolePartName, uint32_t idLow, uint32_t idHigh) = 0;  // 15
  virtual const char* GetStr(uint32_t id) = 0;                                                 // 16
  virtual const wchar_t* GetUStr(uint32_t id) = 0;                                             // 17
  virtual gamedb::SimpleObjRecord* FindSimpleObj(uint32_t id) = 0;                             // 18
  virtual gamedb::SimpleObjExRecord* FindSimpleObjEx(uint32_t id) = 0;                         // 19
  virtual gamedb::EffectDescRecord* FindEffectDesc(const char* name) = 0;                      // 20
  virtual uintptr_t GetEffectDesc(const char* name) = 0;                                       // 21
  virtual void AddEffectDesc(const gamedb::EffectDescRecord* record) = 0;                      // 22
  virtual gamedb::MeshPartRecord* FindRolePartItem(const char* rolePartName, uint32_t id) = 0;  // 23
  virtual void* GetSubInterface(int which) = 0;                                                // 24: 0 IDataIcon, 1 IPhyLoadConfig
  virtual int GetEmotionNameCount() = 0;                                                       // 25
  virtual const char* GetEmotionName(int index) = 0;                                           // 26
  virtual void BuildBin() = 0;                                                                 // 27
  virtual void PauseLoadThreads(uint32_t milliseconds) = 0;                                    // 28
  virtual bool Reload(uint32_t unused, uint32_t mask) = 0;                                     // 29
  virtual C3DScene* QueryScene(uint32_t id, uint32_t exigence, uint32_t keep) = 0;             // 30
  virtual void SetStr(uint32_t id, const char* text) = 0;                                      // 31
  virtual void SetUStr(uint32_t id, const wchar_t* text) = 0;                                  // 32
  virtual gamedb::MaterialRecord* FindMaterial(const char* name) = 0;                          // 33
  virtual void TouchMotions() = 0;                                                             // 34
  virtual bool InitDBStrRes() = 0;                                                             // 35
  virtual bool InitDBUStrRes() = 0;                                                            // 36
  virtual bool IsLoadThreadReady() = 0;                                                        // 37
  virtual int GetRolePartNames(const char** names, int max) = 0;                               // 38
  virtual int SynchronizeGameData(IResourceDemand* demand, uint32_t userValue) = 0;            // 39
  virtual uint32_t SetCheckInterval(uint32_t milliseconds) = 0;                                // 40
  virtual bool ReleaseEffectParts(const char* effectName) = 0;                                 // 41
  virtual bool ReleaseAni(const AniFileName* ani) = 0;                                         // 42
  virtual bool ReleaseObjectParts(uint32_t id) = 0;                                            // 43
  virtual bool ReleaseTexture(uint32_t id) = 0;                                                // 44
  virtual bool ReleaseRolePartItem(const RolePartItemId* item) = 0;                            // 45
  virtual bool ReleaseMotion(const RolePartMotionId* motion) = 0;                              // 46
  virtual bool ReleaseScene(uint32_t id) = 0;                                                  // 47
  virtual bool InitLoadThreads(const char* mainFolder, uint32_t unused, const char* patchFolder) = 0;  // 48
  virtual void EnableReturnDefaultAni(int value) = 0;                                          // 49
  virtual void SetUnloadTimeouts(uint32_t mesh, uint32_t motion, uint32_t texture, uint32_t effect) = 0;  // 50
  virtual bool SetPackagePriority(const char* package, int priority) = 0;                      // 51
  virtual bool OpenPackage(const char* package) = 0;                                           // 52
  virtual bool ClosePackage(const char* package) = 0;                                          // 53
  virtual bool ReloadAniFileSet(int value) = 0;                                                // 54
  virtual bool SetNetResControl(IQ7NetResControl* control) = 0;                                // 55
  virtual IQ7NetResControl* GetNetResControl() = 0;                                            // 56
  virtual uint32_t HashResName(const char* fileName) = 0;                                      // 57
  virtual bool CheckEffectDemain(const char* effectTitle) = 0;                                 // 58
  virtual bool CheckAniDemain(const AniFileName* ani) = 0;                                     // 59
  virtual bool Check3DObjDemain(uint32_t simpleObjId) = 0;                                     // 60
  virtual bool CheckRolePartDemain(const RolePartItemId* item) = 0;                            // 61
  virtual bool CheckMotionDemain(const RolePartMotionId* motion) = 0;                          // 62

 protected:
  ~CGameDataSet() = default;
};
