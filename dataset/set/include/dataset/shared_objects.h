// The engine objects the loading jobs create, shared by file name: per kind a
// reference-counted map from file name to object and a map back from object
// to file name, each kind under its own lock (meshes and motions share one).
// Creation runs on the data threads and calls the engine outside the lock;
// release by object runs on the game thread and releases the object after
// the lock has been left. No operation holds two of the locks at once or
// calls out (engine, logging) under one.
#pragma once

#include <windows.h>

#include <map>
#include <string>

#include "base/handles.h"
#include "engine_types.h"

namespace dataset {

class SharedEngineObjects {
 public:
  SharedEngineObjects() = default;
  SharedEngineObjects(const SharedEngineObjects&) = delete;
  SharedEngineObjects& operator=(const SharedEngineObjects&) = delete;
  ~SharedEngineObjects() { ReleaseAll(); }

  // Each gives the object of the file (one more reference), or null with the
  // failure logged. forceReload reloads a loaded object in place and adds no
  // reference. A null file gives null.
  C3DTexture* CreateTexture(const char* file, bool forceReload);
  C3DEffect* CreateEffect(const char* file, bool forceReload);
  C3DScene* CreateScene(const char* file);
  C3DMotion* CreateMotion(const char* file, bool forceReload);
  // The mesh's default motion (its own, not shared through the motion maps)
  // goes to *defaultMotion when given and is attached to the mesh; property
  // (may be null) is applied to a newly created mesh.
  C3DObj* CreateMesh(const char* file, const char* property, IPhyLoadConfig* config, C3DMotion** defaultMotion,
                     bool forceReload);

  // Take one reference away; true when it was the last and the object (a
  // mesh with its default motion) was released. Unknown objects are logged.
  bool ReleaseTexture(C3DTexture* object);
  bool ReleaseEffect(C3DEffect* object);
  bool ReleaseScene(C3DScene* object);
  bool ReleaseMesh(C3DObj* object);
  // path names the caller in the failure message only.
  bool ReleaseMotion(C3DMotion* object, int path);

  // Releases every object still entered, whatever its count (the data set's
  // Release: jobs that were dropped held references nobody gives back).
  void ReleaseAll();

  // References of the file's entry of a kind (a DataObjType value); 0 when
  // not entered.
  int References(uint32_t kind, const char* file);

 private:
  struct ResRecord {
    void* object = nullptr;
    void* second = nullptr;  // a mesh's default motion
    int references = 0;
  };
  struct KindMaps {
    std::map<std::string, ResRecord> files;
    // Points at the file map's key: stays valid exactly as long as the entry.
    std::map<void*, const std::string*> names;
  };

  void* Acquire(KindMaps& maps, CRITICAL_SECTION* lock, const char* file, bool forceReload, uint32_t kind,
                const char* property, IPhyLoadConfig* config, void** second);
  bool ReleaseObject(KindMaps& maps, CRITICAL_SECTION* lock, void* object, uint32_t kind, int path);
  KindMaps* MapsOf(uint32_t kind, CRITICAL_SECTION** lock);

  KindMaps textures_, meshes_, motions_, effects_, scenes_;
  base::CritSec textureLock_, meshMotionLock_, effectLock_, sceneLock_;
};

}  // namespace dataset
