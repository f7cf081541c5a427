// Types shared between the data-set library (fennick) and the game engine's
// libraries lumisk, corvath and HvPackage: the packed-file result and file
// type, the data-thread interfaces (ICorvathThread, IThreadExitCallback,
// IDataObj, tagNetResReqDesc) and the engine objects fennick creates.
// Plain abstract classes without data: the object is its table pointer and
// slot order is the contract (checked by the engine tests through member
// pointers). None has a virtual destructor: every one is ended through a slot
// of its own (Release, Destroy, CorvathRelease), so no compiler-made
// destructor entries sit in the tables. Free of windows.h.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Result of the packed-file functions: 0 means success.
typedef int HVPRESULT;
enum { HVP_OK = 0, HVP_FAIL = 1 };

// Kind of file asked for by HvFCheck; fennick always passes 0.
typedef int FILETYPE;
enum { FILETYPE_ANY = 0 };

// Loading-job kinds of IDataObj::GetType (the game client adds its own above 5).
enum DataObjType : uint32_t {
  kDataObjTexture = 0,
  kDataObjEffect = 1,
  kDataObjMesh = 2,
  kDataObjMotion = 3,
  kDataObjAni = 4,
  kDataObjScene = 5,
};

class IDataObj;

// One download request a loading job records for one missing file. The deque
// and package are opaque handles of the resource category; count is always 1;
// status points at the job's net status (0 nothing requested, 1 waiting, 2
// every requested package done). Copied by value.
struct tagNetResReqDesc {
  IDataObj* job;
  void* deque;
  void* package;
  int count;
  int* status;
};

// A loading job as the data threads drive it.
class IDataObj {
 public:
  virtual uint32_t GetType() = 0;                           // 0
  virtual int64_t GetID() = 0;                              // 1
  virtual void Load(bool unused) = 0;                       // 2
  virtual uint32_t GetExigence() = 0;                       // 3: 1 = load at once
  virtual void CorvathRelease() = 0;                        // 4: destroys the job
  virtual void LoadFinish() = 0;                            // 5
  virtual bool Prepared() = 0;                              // 6: may be loaded now
  virtual bool PopNetResReqDesc(tagNetResReqDesc& desc) = 0;  // 7

 protected:
  ~IDataObj() = default;
};

// Told by a data thread, on itself, when it starts and when it ends.
class IThreadExitCallback {
 public:
  virtual void OnThreadStart() = 0;  // 0
  virtual void OnThreadExit() = 0;   // 1

 protected:
  ~IThreadExitCallback() = default;
};

// A data thread of corvath (CorvathCreateNew).
class ICorvathThread {
 public:
  virtual void Destroy() = 0;                                    // 0: ends the thread, frees the object
  virtual void Start(int unused) = 0;                            // 1
  virtual void Pause(bool pause) = 0;                            // 2
  virtual IDataObj* PopFinishedJob() = 0;                        // 3
  virtual IDataObj* AddJob(IDataObj* job) = 0;                   // 4
  virtual bool IsIdle() = 0;                                     // 5
  virtual bool HasFinishedJobs() = 0;                            // 6
  virtual int GetJobCount() = 0;                                 // 7: not used by fennick
  virtual void SetThreadCallback(IThreadExitCallback* cb) = 0;   // 8
  virtual bool PopNetResReqDesc(tagNetResReqDesc& desc) = 0;     // 9

 protected:
  ~ICorvathThread() = default;
};

// The data set's answer to the mesh loader: whether a name is one of the
// role-part names whose meshes load with physics.
class IPhyLoadConfig {
 public:
  virtual bool IsPhysicsLoadName(const char* name) = 0;  // 0

 protected:
  ~IPhyLoadConfig() = default;
};

// Engine objects created by lumisk. Slot 0 releases the object.
class C3DMotion {
 public:
  virtual void Release() = 0;                        // 0
  virtual bool Reload(const char* file) = 0;         // 1: reload in place
  virtual bool IsInUse() = 0;                        // 2

 protected:
  ~C3DMotion() = default;
};

class C3DTexture {
 public:
  virtual void Release() = 0;                 // 0
  virtual bool Reload(const char* file) = 0;  // 1

 protected:
  ~C3DTexture() = default;
};

class C3DEffect {
 public:
  virtual void Release() = 0;                 // 0
  virtual bool Reload(const char* file) = 0;  // 1

 protected:
  ~C3DEffect() = default;
};

class C3DObj {  // a mesh
 public:
  virtual void Release() = 0;                                          // 0
  virtual bool Reload(const char* file, IPhyLoadConfig* config) = 0;   // 1
  virtual void AttachMotion(C3DMotion* motion) = 0;                    // 2
  virtual void ApplyProperty(const char* text) = 0;                    // 3

 protected:
  ~C3DObj() = default;
};

class C3DScene {
 public:
  virtual void Release() = 0;  // 0

 protected:
  ~C3DScene() = default;
};

class CAni {
 public:
  virtual void Release() = 0;   // 0
  virtual bool IsInUse() = 0;   // 1

 protected:
  ~CAni() = default;
};

// The descriptor crosses to the game client and the core: five 32-bit fields.
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(tagNetResReqDesc) == 20, "tagNetResReqDesc is five 32-bit fields");
static_assert(offsetof(tagNetResReqDesc, deque) == 4 && offsetof(tagNetResReqDesc, package) == 8 &&
                  offsetof(tagNetResReqDesc, count) == 12 && offsetof(tagNetResReqDesc, status) == 16,
              "tagNetResReqDesc fields in their order");
#endif
