// CCorvathObj: a loading job. The data set makes one per resource it loads in
// the background; the game client may make its own and hand them in through
// GameDataSet_LoadQ7DomainResource. A data thread asks Prepared until the
// job's files are present (recording download requests for missing ones),
// then calls Load, which creates the object through the data set. The
// finished job goes back to the game thread.
//
// Threads: Prepared, Load and the descriptor list's filling on a data thread;
// construction, destruction and the accessors on the game thread. The net
// status is written by the network core on the game thread through the
// pointer in the descriptors and read by Prepared: it is accessed atomically.
#pragma once

#include <cstdint>
#include <deque>
#include <set>
#include <string>

#include "engine_types.h"

// fennick.dll exports the class with its table; a program that links the
// data set statically (its tests) builds it as its own.
#if defined(FENNICK_BUILD)
#define FENNICK_CLASS __declspec(dllexport)
#else
#define FENNICK_CLASS __declspec(dllimport)
#endif

// Net status of a job (the int the descriptors point at).
enum NetStatus : int { kNetNone = 0, kNetWaiting = 1, kNetDone = 2 };

class FENNICK_CLASS CCorvathObj : public IDataObj {
 public:
  // index: the role-part name for motions (copied; null leaves it empty).
  CCorvathObj(int64_t id, uint32_t type, const char* index, uint32_t exigence);
  CCorvathObj(const CCorvathObj& other);
  CCorvathObj& operator=(const CCorvathObj& other);
  // Withdraws the job's waiting registration from the network core while its
  // status is waiting; the created objects are not released.
  virtual ~CCorvathObj();

  // ---- IDataObj ----
  uint32_t GetType() override;
  int64_t GetID() override;
  void Load(bool unused) override;
  uint32_t GetExigence() override;
  void CorvathRelease() override;
  void LoadFinish() override;
  bool Prepared() override;
  bool PopNetResReqDesc(tagNetResReqDesc& desc) override;

  C3DTexture* QueryTexture();
  C3DEffect* QueryEffect();
  C3DMotion* QueryMotion();
  C3DObj* QueryMesh();
  C3DScene* QueryScene();
  CAni* QueryAni();
  const char* GetIndex();
  void SetForceReload();
  void SetChangeAsset();
  bool IsForceReload();
  bool IsChangeAsset();
  // Both texts must be given.
  void SetAniLoadInfo(const char* aniFile, const char* aniName);

  int NetStatusValue() const;

 private:
  // Records a descriptor for every missing file that has a package; true
  // when one was recorded (the status is then waiting).
  bool OccurNetResDownload(const std::set<std::string>& files);

  std::string index_;
  C3DTexture* texture_ = nullptr;
  C3DEffect* effect_ = nullptr;
  C3DMotion* motion_ = nullptr;  // a mesh job's default motion lands here too
  C3DObj* mesh_ = nullptr;
  C3DScene* scene_ = nullptr;
  CAni* ani_ = nullptr;
  uint32_t exigence_;
  uint32_t type_;
  int64_t id_;
  std::string aniFile_;
  std::string aniName_;
  bool forceReload_ = false;
  bool changeAsset_ = false;
  int netStatus_ = kNetNone;  // atomic access only (__atomic builtins)
  std::deque<tagNetResReqDesc> requests_;
};

extern "C" {
// Hands a job to the data set: exigence 1 loads it at once on the first data
// thread (the finished job gets LoadFinish and is returned), any other is
// queued for the next frame and returned. Null without a data set.
IDataObj* GameDataSet_LoadQ7DomainResource(IDataObj* job);
}
