// lumisk stand-in: a settable clock, logs the tests read back, a journal of
// the calls that have no result, and engine objects that are as real as the
// data set needs: a creation succeeds only for a file HvPackage finds, reads
// the file's bytes, and can be held at a gate; live objects are counted per
// kind. Animation files are text lines "name=file1,file2,...".
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "HvPackage.h"
#include "base/bounded_copy.h"
#include "engine_test_controls.h"
#include "lumisk.h"

namespace {

// vsnprintf cuts a longer formatted line to 4095 characters plus the terminator.
constexpr size_t kLogLineMax = 4096;   // one formatted log line
// AniGetFileName hands out at most this many names, even when the caller's max is larger: a
// 70-name line asked with max 70 gives 64.
constexpr int kAniNamesMax = 64;       // file names of one animation
// Size of g_live; LumiskTest_LiveObjects answers 0 for any kind at or above it.
constexpr unsigned kKinds = 6;

// Stays false until a test sets or advances the clock; until then TimeGetTime reads GetTickCount.
std::atomic<bool> g_clockSet{false};
std::atomic<uint32_t> g_clock{0};
// Answer of IsQ7DeviceInitialized; true until LumiskTest_SetDeviceInitialized changes it.
std::atomic<bool> g_deviceInitialised{true};

std::mutex g_textLock;  // guards the logs and the journal
// Index 0 collects LogMsg lines and index 1 collects DebugMsg lines, each ending in '\n'.
std::string g_logs[2];
std::string g_journal;

// Copies at most size-1 bytes and terminates whenever out is given, but returns the full length so
// a caller can see a cut. Example: 13 characters into a 4-byte buffer leave "err" and return 13. A
// null out or a zero size copies nothing and still returns the length.
unsigned CopyOut(const std::string& text, char* out, unsigned size) {
  if (out && size > 0) {
    const size_t n = std::min<size_t>(text.size(), size - 1);
    memcpy(out, text.data(), n);
    out[n] = '\0';
  }
  return static_cast<unsigned>(text.size());
}

// Formats before taking the lock, then appends the line and " thread=<id>" of the calling thread,
// so tests can tell which thread made each call. Unlike Log, nothing goes to the debugger output.
void Journal(const char* format, ...) {
  char line[kLogLineMax];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  std::lock_guard<std::mutex> hold(g_textLock);
  g_journal += line;
  g_journal += " thread=" + std::to_string(GetCurrentThreadId()) + "\n";
}

// Also sends the line to the debugger output. A null format gives an empty line. which is 0 or 1,
// as passed by LogMsg and DebugMsg.
void Log(int which, const char* format, va_list args) {
  char line[kLogLineMax];
  vsnprintf(line, sizeof line, format ? format : "", args);
  OutputDebugStringA(line);
  std::lock_guard<std::mutex> hold(g_textLock);
  g_logs[which] += line;
  g_logs[which] += '\n';
}

// ASCII-only lower case, with null read as empty. The gate compares names through it, so "Tex.DDS"
// and "tex.dds" both become "tex.dds" and match.
std::string Lower(const char* text) {
  std::string s = text ? text : "";
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// ---- objects ----

struct ObjectState {
  LumiskObjectInfo info;
  // Changed only by LumiskTest_SetInUse; read by IsInUse of Motion and Ani.
  bool inUse;
};

std::mutex g_objectLock;
// Keyed by object address; an entry lives from Register in Create until the object's Release.
std::map<const void*, ObjectState> g_objects;
int g_live[kKinds];

// Fills the info before taking the lock, so only the map and the counter are touched under it. The
// file name is kept as passed, not lowered.
void Register(const void* object, uint32_t kind, const char* file, uint32_t bytes) {
  ObjectState state{};
  state.info.kind = kind;
  base::CopyText(state.info.file, file);
  state.info.bytes = bytes;
  state.info.creatorThread = GetCurrentThreadId();
  std::lock_guard<std::mutex> hold(g_objectLock);
  g_objects[object] = state;
  ++g_live[kind];
}

// An address that was never registered is ignored, so the live counts are left alone.
void Unregister(const void* object) {
  std::lock_guard<std::mutex> hold(g_objectLock);
  auto it = g_objects.find(object);
  if (it == g_objects.end()) return;
  --g_live[it->second.info.kind];
  g_objects.erase(it);
}

// Runs change on the object's state under g_objectLock. It does nothing for an unregistered
// object, so calls on such an object are silently dropped.
template <typename Change>
void Update(const void* object, Change change) {
  std::lock_guard<std::mutex> hold(g_objectLock);
  auto it = g_objects.find(object);
  if (it != g_objects.end()) change(it->second);
}

// Unregistered objects answer false.
bool InUse(const void* object) {
  std::lock_guard<std::mutex> hold(g_objectLock);
  auto it = g_objects.find(object);
  return it != g_objects.end() && it->second.inUse;
}

// The whole file behind a packed-file name; false when HvPackage does not find it.
bool ReadPackedFile(const char* file, std::string* bytes) {
  char path[MAX_PATH];
  // Both must succeed: HvFCheck decides whether the name is visible at all, and HvTest_ResolvePath
  // gives the real path to open. Names the HvPackage tests expect refused, such as "..\\tex.dds",
  // end here.
  if (!file || !HvFCheck(file, FILETYPE_ANY) || !HvTest_ResolvePath(file, path, sizeof path)) return false;
  // The share flags let other handles read, write or delete the file while it is being read.
  HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  bytes->clear();
  char buffer[4096];
  DWORD got = 0;
  bool ok = true;
  while ((ok = ReadFile(h, buffer, sizeof buffer, &got, nullptr)) && got > 0) bytes->append(buffer, got);
  CloseHandle(h);
  // A clean end of file ends the loop with got 0 and ok true, so ok is false only when ReadFile
  // failed.
  return ok;
}

// ---- the creation gate ----

std::mutex g_gateLock;
// Serves both directions: creators wait for their name to leave g_held, and LumiskTest_WaitHeld
// waits for a name to enter g_waiting.
std::condition_variable g_gateChanged;
std::set<std::string> g_held;        // names whose creation stops at the gate
// A multiset, because several creations of the same name can stand at the gate at once.
std::multiset<std::string> g_waiting;  // names of creations standing at the gate

// Returns at once for a name that is not held. Otherwise it counts the creation as waiting, wakes
// LumiskTest_WaitHeld, and blocks until LumiskTest_OpenGate erases the name. Erasing through find
// removes one entry, so other waiters for the same name stay counted.
void PassGate(const char* file) {
  const std::string name = Lower(file);
  std::unique_lock<std::mutex> hold(g_gateLock);
  if (!g_held.count(name)) return;
  g_waiting.insert(name);
  g_gateChanged.notify_all();
  g_gateChanged.wait(hold, [&] { return !g_held.count(name); });
  g_waiting.erase(g_waiting.find(name));
}

class Texture final : public C3DTexture {
 public:
  // Release unregisters, which lowers the live count, then frees the object. Reload only counts
  // the call and succeeds without reading any file.
  void Release() override { Unregister(this); delete this; }
  bool Reload(const char*) override { Update(this, [](ObjectState& s) { ++s.info.reloads; }); return true; }
};

class Effect final : public C3DEffect {
 public:
  void Release() override { Unregister(this); delete this; }
  bool Reload(const char*) override { Update(this, [](ObjectState& s) { ++s.info.reloads; }); return true; }
};

class Motion final : public C3DMotion {
 public:
  void Release() override { Unregister(this); delete this; }
  bool Reload(const char*) override { Update(this, [](ObjectState& s) { ++s.info.reloads; }); return true; }
  // Answers the flag a test set with LumiskTest_SetInUse; false until then.
  bool IsInUse() override { return InUse(this); }
};

class Mesh final : public C3DObj {
 public:
  void Release() override { Unregister(this); delete this; }
  bool Reload(const char*, IPhyLoadConfig*) override {
    Update(this, [](ObjectState& s) { ++s.info.reloads; });
    return true;
  }
  void AttachMotion(C3DMotion* motion) override {
    // Only the pointer is stored; the motion's own state is not touched.
    Update(this, [&](ObjectState& s) { s.info.attachedMotion = motion; });
  }
  void ApplyProperty(const char* text) override {
    // A null text is stored as an empty property.
    Update(this, [&](ObjectState& s) { base::CopyText(s.info.property, text ? text : ""); });
  }
};

class Scene final : public C3DScene {
 public:
  void Release() override { Unregister(this); delete this; }
};

class Ani final : public CAni {
 public:
  void Release() override { Unregister(this); delete this; }
  bool IsInUse() override { return InUse(this); }
};

// The file is read before the gate, so a missing name returns null without ever waiting. Only a
// found file can be held, and the object is registered with the number of bytes read: a 123-byte
// tex.dds gives bytes 123.
template <typename T>
T* Create(uint32_t kind, const char* file) {
  std::string bytes;
  if (!ReadPackedFile(file, &bytes)) return nullptr;
  PassGate(file);
  T* object = new T;
  Register(object, kind, file, static_cast<uint32_t>(bytes.size()));
  return object;
}

// ---- animation files ----

std::mutex g_internLock;
// Never cleared, so every pointer handed out stays valid for the process, and equal names share
// one string.
std::set<std::string> g_interned;  // file names handed out; they live as long as the process

// The pointer comes from the set's own element, so a name already present returns its existing
// string.
const char* Intern(const std::string& text) {
  std::lock_guard<std::mutex> hold(g_internLock);
  return g_interned.insert(text).first->c_str();
}

// The file names of the animation, in file order; false when the file or the name is missing.
bool AniFiles(const char* aniFile, const char* aniName, std::vector<std::string>* files) {
  std::string bytes;
  if (!aniName || !ReadPackedFile(aniFile, &bytes)) return false;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t eq = line.find('=');
    // The name must equal the text before the first '=' exactly. compare checks that the
    // eq-character prefix equals aniName, and the length test rejects "walk" against a line
    // starting "walkfast=".
    if (eq == std::string::npos || line.compare(0, eq, aniName) != 0 || eq != strlen(aniName)) continue;
    files->clear();
    size_t from = eq + 1;
    // Using <= lets the last field, which has no comma after it, be read. Trace for
    // "walk=a.q7a,b.q7a": eq 4, from 5, comma 10 gives "a.q7a"; from 11, no comma so 16 gives
    // "b.q7a"; from 17 ends. Empty fields such as ",," are skipped.
    while (from <= line.size()) {
      size_t comma = line.find(',', from);
      if (comma == std::string::npos) comma = line.size();
      if (comma > from) files->push_back(line.substr(from, comma - from));
      from = comma + 1;
    }
    return true;
  }
  return false;
}

}  // namespace

// Once a test has set the clock it stays fake for the rest of the process.
LUMISK_API uint32_t TimeGetTime() { return g_clockSet.load() ? g_clock.load() : GetTickCount(); }

LUMISK_API void LogMsg(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Log(0, format, args);
  va_end(args);
}

LUMISK_API void DebugMsg(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Log(1, format, args);
  va_end(args);
}

// Journals every query, then answers the test-controlled flag.
LUMISK_API bool IsQ7DeviceInitialized() {
  Journal("IsQ7DeviceInitialized()");
  return g_deviceInitialised.load();
}

LUMISK_API void SetRenderThreadContext(uintptr_t value) {
  Journal("SetRenderThreadContext(%llu)", static_cast<unsigned long long>(value));
}

LUMISK_API void ResetRenderThreadContext() { Journal("ResetRenderThreadContext()"); }

// Each creation ignores its extra arguments and differs only in the kind counted.
LUMISK_API C3DTexture* TextureCreate(const char* file) { return Create<Texture>(kDataObjTexture, file); }
LUMISK_API C3DEffect* EffectCreate(const char* file) { return Create<Effect>(kDataObjEffect, file); }
LUMISK_API C3DScene* Scene3DCreate(const char* file) { return Create<Scene>(kDataObjScene, file); }
LUMISK_API C3DObj* MeshCreate(const char* file, IPhyLoadConfig*) { return Create<Mesh>(kDataObjMesh, file); }
LUMISK_API C3DMotion* MotionCreate(const char* file, bool) { return Create<Motion>(kDataObjMotion, file); }

// A line for aniName must exist, but the object records aniFile and that file's size, not the
// listed names.
LUMISK_API CAni* AniCreate(const char* aniFile, const char* aniName) {
  std::vector<std::string> files;
  if (!AniFiles(aniFile, aniName, &files)) return nullptr;
  return Create<Ani>(kDataObjAni, aniFile);
}

LUMISK_API int AniGetFileName(const char* aniFile, const char* aniName, const char** names, int max) {
  // Journals every call, including those that return 0.
  Journal("AniGetFileName(%s,%s,%d)", aniFile ? aniFile : "(null)", aniName ? aniName : "(null)", max);
  std::vector<std::string> files;
  if (!names || max <= 0 || !AniFiles(aniFile, aniName, &files)) return 0;
  // Takes the smallest of the caller's max, 64 and the names found. Slots of names past the count
  // are left as they were.
  const int count = std::min({max, kAniNamesMax, static_cast<int>(files.size())});
  for (int i = 0; i < count; ++i) names[i] = Intern(files[i]);
  return count;
}

// These calls have no result and only leave a journal line.
LUMISK_API void ReloadAniFileSet(int value) { Journal("ReloadAniFileSet(%d)", value); }
LUMISK_API void ClearAniFileSet() { Journal("ClearAniFileSet()"); }
LUMISK_API void EnableReturnDefaultAni(int value) { Journal("EnableReturnDefaultAni(%d)", value); }
LUMISK_API void SetAsArabicAlignRight() { Journal("SetAsArabicAlignRight()"); }

LUMISK_API void InitStyleFontDesc(const char* style, const char* font, unsigned int first, unsigned int second) {
  Journal("InitStyleFontDesc(%s,%s,0x%x,0x%x)", style ? style : "(null)", font ? font : "(null)", first, second);
}

// ---- test controls ----

LUMISK_API void LumiskTest_SetTime(uint32_t now) {
  // The value is stored before the flag, so a reader that sees the flag also sees the value.
  g_clock.store(now);
  g_clockSet.store(true);
}

LUMISK_API void LumiskTest_AdvanceTime(uint32_t ms) {
  // The first advance starts from the real tick count. Unsigned addition wraps: 0xFFFFFFF0 + 0x20
  // gives 0x10.
  if (!g_clockSet.exchange(true)) g_clock.store(GetTickCount());
  g_clock.fetch_add(ms);
}

LUMISK_API unsigned LumiskTest_LogText(int which, char* out, unsigned size) {
  std::lock_guard<std::mutex> hold(g_textLock);
  // Any which other than 1 reads log 0.
  return CopyOut(g_logs[which == 1 ? 1 : 0], out, size);
}

LUMISK_API void LumiskTest_ClearLog() {
  std::lock_guard<std::mutex> hold(g_textLock);
  g_logs[0].clear();
  g_logs[1].clear();
}

LUMISK_API unsigned LumiskTest_JournalText(char* out, unsigned size) {
  std::lock_guard<std::mutex> hold(g_textLock);
  return CopyOut(g_journal, out, size);
}

LUMISK_API void LumiskTest_ClearJournal() {
  std::lock_guard<std::mutex> hold(g_textLock);
  g_journal.clear();
}

LUMISK_API void LumiskTest_SetDeviceInitialized(bool initialized) { g_deviceInitialised.store(initialized); }

LUMISK_API int LumiskTest_LiveObjects(uint32_t kind) {
  std::lock_guard<std::mutex> hold(g_objectLock);
  // Kinds at or above kKinds answer 0 rather than indexing g_live.
  return kind < kKinds ? g_live[kind] : 0;
}

LUMISK_API void LumiskTest_HoldCreation(const char* file) {
  std::lock_guard<std::mutex> hold(g_gateLock);
  // Must come before the creation reaches PassGate; a creation already past the gate is not
  // stopped.
  g_held.insert(Lower(file));
}

// True once a creation of the name stands at the gate; false if none arrives within timeoutMs.
LUMISK_API bool LumiskTest_WaitHeld(const char* file, uint32_t timeoutMs) {
  const std::string name = Lower(file);
  std::unique_lock<std::mutex> hold(g_gateLock);
  return g_gateChanged.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                                [&] { return g_waiting.count(name) > 0; });
}

LUMISK_API void LumiskTest_OpenGate(const char* file) {
  std::lock_guard<std::mutex> hold(g_gateLock);
  // Erasing the name releases every creation waiting for it, and later creations of it pass
  // freely.
  g_held.erase(Lower(file));
  g_gateChanged.notify_all();
}

LUMISK_API bool LumiskTest_GetObjectInfo(const void* object, LumiskObjectInfo* info) {
  std::lock_guard<std::mutex> hold(g_objectLock);
  auto it = g_objects.find(object);
  // A null info also answers false.
  if (it == g_objects.end() || !info) return false;
  *info = it->second.info;
  return true;
}

LUMISK_API bool LumiskTest_SetInUse(const void* object, bool inUse) {
  std::lock_guard<std::mutex> hold(g_objectLock);
  auto it = g_objects.find(object);
  // Unregistered objects answer false and nothing changes.
  if (it == g_objects.end()) return false;
  it->second.inUse = inUse;
  return true;
}
