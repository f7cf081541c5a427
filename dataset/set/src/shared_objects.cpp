// Shared engine objects: see shared_objects.h.
#include "dataset/shared_objects.h"

#include <vector>

#include "lumisk.h"

namespace dataset {
namespace {

// The engine calls of one kind, on untyped objects (the kind says the type).
void* EngineCreate(uint32_t kind, const char* file, IPhyLoadConfig* config) {
  switch (kind) {
    case kDataObjTexture: return TextureCreate(file);
    case kDataObjEffect: return EffectCreate(file);
    case kDataObjMesh: return MeshCreate(file, config);
    // Motions are created with the second argument false, the same as the default motion of a
    // mesh.
    case kDataObjMotion: return MotionCreate(file, false);
    case kDataObjScene: return Scene3DCreate(file);
    default: return nullptr;
  }
}

void EngineRelease(uint32_t kind, void* object) {
  // Null is ignored, so callers may pass a default motion that is null for kinds other than mesh.
  if (!object) return;
  switch (kind) {
    case kDataObjTexture: static_cast<C3DTexture*>(object)->Release(); break;
    case kDataObjEffect: static_cast<C3DEffect*>(object)->Release(); break;
    case kDataObjMesh: static_cast<C3DObj*>(object)->Release(); break;
    case kDataObjMotion: static_cast<C3DMotion*>(object)->Release(); break;
    case kDataObjScene: static_cast<C3DScene*>(object)->Release(); break;
    default: break;
  }
}

void EngineReload(uint32_t kind, void* object, void* second, const char* file, IPhyLoadConfig* config) {
  switch (kind) {
    case kDataObjTexture: static_cast<C3DTexture*>(object)->Reload(file); break;
    case kDataObjEffect: static_cast<C3DEffect*>(object)->Reload(file); break;
    case kDataObjMotion: static_cast<C3DMotion*>(object)->Reload(file); break;
    case kDataObjMesh:
      static_cast<C3DObj*>(object)->Reload(file, config);
      // A mesh reload also reloads its default motion from the same file.
      if (second) static_cast<C3DMotion*>(second)->Reload(file);
      break;
    // Meshes, textures, effects and motions reload in place; any other kind is left unchanged.
    default: break;  // scenes are never reloaded
  }
}

void LogCreateFailure(uint32_t kind, const char* file) {
  switch (kind) {
    case kDataObjTexture: LogMsg("create texture [%s] failed.", file); break;
    case kDataObjEffect: LogMsg("Error: CreateNew3DEffect(%s) failed.", file); break;
    case kDataObjMesh: LogMsg("create Mesh [%s] failed.", file); break;
    case kDataObjMotion: LogMsg("3d motion [%s] create error.", file); break;
    case kDataObjScene: LogMsg("Error: CreateNew3DScene(%s) failed.", file); break;
    default: break;
  }
}

void LogNotFound(uint32_t kind, void* object, int path) {
  switch (kind) {
    case kDataObjTexture: LogMsg("Fail to find C3DTexture in m_mapResTextureNameDB when release!"); break;
    case kDataObjEffect: LogMsg("Fail to find C3DEffect in m_mapResEffectNameDB when release!"); break;
    case kDataObjMesh: LogMsg("Fail to find C3DObj in m_mapResMeshNameDB when release!"); break;
    case kDataObjScene: LogMsg("Fail to find C3DScene in m_mapResSceneNameDB when release!"); break;
    case kDataObjMotion:
      LogMsg("Fail to find C3DMotion: %X in m_mapResMotionNameDB when Release from path %d!",
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(object)), path);
      break;
    default: break;
  }
}

}  // namespace

// Meshes and motions share one lock; an unknown kind gives a null lock and null maps.
SharedEngineObjects::KindMaps* SharedEngineObjects::MapsOf(uint32_t kind, CRITICAL_SECTION** lock) {
  switch (kind) {
    case kDataObjTexture: *lock = textureLock_.get(); return &textures_;
    case kDataObjEffect: *lock = effectLock_.get(); return &effects_;
    case kDataObjMesh: *lock = meshMotionLock_.get(); return &meshes_;
    case kDataObjMotion: *lock = meshMotionLock_.get(); return &motions_;
    case kDataObjScene: *lock = sceneLock_.get(); return &scenes_;
    default: *lock = nullptr; return nullptr;
  }
}

// Looks the file up under the lock; creates outside it; looks up a second
// time to settle a race with the other data thread.
void* SharedEngineObjects::Acquire(KindMaps& maps, CRITICAL_SECTION* lock, const char* file, bool forceReload,
                                   uint32_t kind, const char* property, IPhyLoadConfig* config, void** second) {
  // A null file returns null and touches no map.
  if (!file) return nullptr;
  const std::string name(file);
  void* found = nullptr;
  void* foundSecond = nullptr;
  {
    // A reload takes no new reference, so each reload needs no matching release.
    base::CritSecHold hold(lock);
    auto it = maps.files.find(name);
    if (it != maps.files.end()) {
      found = it->second.object;
      foundSecond = it->second.second;
      if (!forceReload) ++it->second.references;
    }
  }
  // A reload of an entry returns the same object after reloading it in place.
  if (found) {
    // A reload in place runs outside the lock (the engine may take long).
    if (forceReload) EngineReload(kind, found, foundSecond, file, config);
    if (second) *second = foundSecond;
    return found;
  }

  // Creation runs outside the lock, so two threads may create the same file at once.
  void* created = EngineCreate(kind, file, config);
  if (!created) {
    LogCreateFailure(kind, file);
    return nullptr;
  }
  void* createdSecond = nullptr;
  // A mesh gets its property and a default motion from the same file; if the motion fails the mesh
  // is released too.
  if (kind == kDataObjMesh) {
    if (property) static_cast<C3DObj*>(created)->ApplyProperty(property);
    createdSecond = MotionCreate(file, false);
    if (!createdSecond) {
      LogMsg("Q7 default motion [%s] create error.", file);
      EngineRelease(kind, created);
      return nullptr;
    }
  }

  void* entered = nullptr;
  void* enteredSecond = nullptr;
  {
    base::CritSecHold hold(lock);
    // The second lookup catches an entry the other thread made while this one was creating.
    auto it = maps.files.find(name);
    if (it != maps.files.end()) {
      ++it->second.references;
      entered = it->second.object;
      enteredSecond = it->second.second;
    } else {
      // The new entry starts at one reference; the name map points at the key inside the file map,
      // whose address stays fixed while the entry exists.
      auto placed = maps.files.emplace(name, ResRecord{created, createdSecond, 1}).first;
      maps.names[created] = &placed->first;
    }
  }
  if (entered) {  // the other thread won: ours goes
    // The losing copy is released outside the lock and the winner's objects are returned.
    EngineRelease(kDataObjMotion, createdSecond);
    EngineRelease(kind, created);
    if (second) *second = enteredSecond;
    return entered;
  }
  if (second) *second = createdSecond;
  return created;
}

// Drops one reference of an object found through the pointer-to-name map; at zero the entry leaves
// both maps and the engine objects are released outside the lock.
bool SharedEngineObjects::ReleaseObject(KindMaps& maps, CRITICAL_SECTION* lock, void* object, uint32_t kind,
                                        int path) {
  if (!object) return false;
  bool known = false;
  bool mismatch = false;
  void* recordObject = nullptr;
  std::string file;
  void* last = nullptr;
  void* lastSecond = nullptr;
  {
    base::CritSecHold hold(lock);
    // An object with no name entry is logged and returns false.
    auto named = maps.names.find(object);
    if (named != maps.names.end()) {
      known = true;
      file = *named->second;
      auto it = maps.files.find(file);
      if (it != maps.files.end()) {
        recordObject = it->second.object;
        mismatch = recordObject != object;
        if (--it->second.references <= 0) {
          last = it->second.object;
          lastSecond = it->second.second;
          // The name entry of the stored object goes, and that of the passed pointer too when the
          // two differ.
          maps.names.erase(it->second.object);
          if (mismatch) maps.names.erase(named);
          maps.files.erase(it);
        }
      }
    }
  }
  if (!known) {
    LogNotFound(kind, object, path);
    return false;
  }
  if (mismatch) {
    LogMsg("\xE2\x98\x85IF_NOT(%s)\xE2\x98\x85 in %s, %d", "pMotion == resRecord.m_pObj", "shared_objects", __LINE__);
    LogMsg("%s Find %X not equal to RES_RECORD %X", file.c_str(),
           static_cast<unsigned>(reinterpret_cast<uintptr_t>(object)),
           static_cast<unsigned>(reinterpret_cast<uintptr_t>(recordObject)));
  }
  // False while references remain; true only when the engine object was released.
  if (!last) return false;
  EngineRelease(kind, last);
  // The default motion goes with its mesh; for other kinds it is null.
  EngineRelease(kDataObjMotion, lastSecond);
  return true;
}

C3DTexture* SharedEngineObjects::CreateTexture(const char* file, bool forceReload) {
  return static_cast<C3DTexture*>(
      Acquire(textures_, textureLock_.get(), file, forceReload, kDataObjTexture, nullptr, nullptr, nullptr));
}

C3DEffect* SharedEngineObjects::CreateEffect(const char* file, bool forceReload) {
  return static_cast<C3DEffect*>(
      Acquire(effects_, effectLock_.get(), file, forceReload, kDataObjEffect, nullptr, nullptr, nullptr));
}

C3DScene* SharedEngineObjects::CreateScene(const char* file) {
  // Scenes are never reloaded, so forceReload is always false here.
  return static_cast<C3DScene*>(Acquire(scenes_, sceneLock_.get(), file, false, kDataObjScene, nullptr, nullptr, nullptr));
}

C3DMotion* SharedEngineObjects::CreateMotion(const char* file, bool forceReload) {
  return static_cast<C3DMotion*>(
      Acquire(motions_, meshMotionLock_.get(), file, forceReload, kDataObjMotion, nullptr, nullptr, nullptr));
}

// Gets the mesh and its default motion from the shared pool and attaches the motion unless this is
// a reload.
C3DObj* SharedEngineObjects::CreateMesh(const char* file, const char* property, IPhyLoadConfig* config,
                                        C3DMotion** defaultMotion, bool forceReload) {
  void* motion = nullptr;
  auto* mesh = static_cast<C3DObj*>(
      Acquire(meshes_, meshMotionLock_.get(), file, forceReload, kDataObjMesh, property, config, &motion));
  if (!mesh) return nullptr;
  // A reload in place keeps the attachment the mesh already has.
  if (!forceReload && defaultMotion) {
    *defaultMotion = static_cast<C3DMotion*>(motion);
    // The caller also receives the default motion pointer.
    mesh->AttachMotion(*defaultMotion);
  } else if (!forceReload) {
    mesh->AttachMotion(static_cast<C3DMotion*>(motion));
  }
  return mesh;
}

bool SharedEngineObjects::ReleaseTexture(C3DTexture* object) {
  return ReleaseObject(textures_, textureLock_.get(), object, kDataObjTexture, 0);
}
bool SharedEngineObjects::ReleaseEffect(C3DEffect* object) {
  return ReleaseObject(effects_, effectLock_.get(), object, kDataObjEffect, 0);
}
bool SharedEngineObjects::ReleaseScene(C3DScene* object) {
  return ReleaseObject(scenes_, sceneLock_.get(), object, kDataObjScene, 0);
}
bool SharedEngineObjects::ReleaseMesh(C3DObj* object) {
  return ReleaseObject(meshes_, meshMotionLock_.get(), object, kDataObjMesh, 0);
}
bool SharedEngineObjects::ReleaseMotion(C3DMotion* object, int path) {
  return ReleaseObject(motions_, meshMotionLock_.get(), object, kDataObjMotion, path);
}

// Drops every shared object of every kind whatever its reference count; entries are taken under
// the lock and released after it.
void SharedEngineObjects::ReleaseAll() {
  for (uint32_t kind : {kDataObjTexture, kDataObjMesh, kDataObjMotion, kDataObjEffect, kDataObjScene}) {
    CRITICAL_SECTION* lock = nullptr;
    KindMaps* maps = MapsOf(kind, &lock);
    std::vector<ResRecord> taken;
    {
      base::CritSecHold hold(lock);
      // The records are copied out so the engine releases run without the lock held.
      for (auto& entry : maps->files) taken.push_back(entry.second);
      maps->files.clear();
      maps->names.clear();
    }
    for (const ResRecord& record : taken) {
      EngineRelease(kind, record.object);
      EngineRelease(kDataObjMotion, record.second);
    }
  }
}

// Zero for an unknown kind, a null file or a file not in the map.
int SharedEngineObjects::References(uint32_t kind, const char* file) {
  CRITICAL_SECTION* lock = nullptr;
  KindMaps* maps = MapsOf(kind, &lock);
  if (!maps || !file) return 0;
  base::CritSecHold hold(lock);
  auto it = maps->files.find(file);
  return it == maps->files.end() ? 0 : it->second.references;
}

}  // namespace dataset
