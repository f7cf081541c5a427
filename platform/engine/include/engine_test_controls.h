// Test controls of the engine stand-ins: exported next to the engine
// functions, called only by tests. Texts are copied into the caller's buffer
// (always terminated); the functions returning a length give the length of
// the whole text, so a caller can tell that it was cut.
#pragma once

#include <stdint.h>

#include "engine_api.h"
#include "engine_types.h"

// ---- lumisk ----

// The clock: once set, TimeGetTime returns the set value until the next Set
// or Advance (Advance wraps in 32 bits).
LUMISK_API void LumiskTest_SetTime(uint32_t now);
LUMISK_API void LumiskTest_AdvanceTime(uint32_t ms);

// Every LogMsg (which 0) or DebugMsg (which 1) line since the last clear, each
// followed by '\n'.
LUMISK_API unsigned LumiskTest_LogText(int which, char* out, unsigned size);
LUMISK_API void LumiskTest_ClearLog();

// The journal of the functions that neither create nor log: one line per call,
// "Name(arguments) thread=<id>\n", in call order.
LUMISK_API unsigned LumiskTest_JournalText(char* out, unsigned size);
LUMISK_API void LumiskTest_ClearJournal();

LUMISK_API void LumiskTest_SetDeviceInitialized(bool initialized);

// Live engine objects of one kind (a DataObjType value).
LUMISK_API int LumiskTest_LiveObjects(uint32_t kind);

// A creation of the named file (matched without case) stops at a gate before
// it returns until the test opens the gate. WaitHeld waits (up to timeoutMs)
// until a creation stands at the gate.
LUMISK_API void LumiskTest_HoldCreation(const char* file);
LUMISK_API bool LumiskTest_WaitHeld(const char* file, uint32_t timeoutMs);
// How many creations of the file stand at the gate now.
LUMISK_API int LumiskTest_HeldCount(const char* file);
LUMISK_API void LumiskTest_OpenGate(const char* file);

// What one live engine object holds.
struct LumiskObjectInfo {
  uint32_t kind;                 // a DataObjType value
  char file[260];                // the file it was created from
  uint32_t bytes;                // the size of the file's bytes it read
  uint32_t reloads;              // reloads in place
  const void* attachedMotion;    // meshes: the last motion attached
  char property[256];            // meshes: the last property text applied
  uint32_t creatorThread;        // the thread that created it
};
LUMISK_API bool LumiskTest_GetObjectInfo(const void* object, LumiskObjectInfo* info);
// What the object's IsInUse answers (motions and animations; false at creation).
LUMISK_API bool LumiskTest_SetInUse(const void* object, bool inUse);

// ---- HvPackage ----


HVPACKAGE_API int HvTest_InitCount();
HVPACKAGE_API int HvTest_ShutdownCount();
// The disk path HvFCheck finds for a file (same search); false when not found.
HVPACKAGE_API bool HvTest_ResolvePath(const char* file, char* out, unsigned size);

// ---- corvath ----

// Runs CorvathSetAppID(key, value) on the data thread itself and returns once
// it ran (false when the thread is not running).
CORVATH_API bool CorvathTest_SetAppIDOnThread(ICorvathThread* thread, unsigned long key, uintptr_t value);
// How often Pause was called, and with what last.
CORVATH_API int CorvathTest_PauseCount(ICorvathThread* thread);
// The id of the thread's system thread (0 before Start).
CORVATH_API uint32_t CorvathTest_ThreadId(ICorvathThread* thread);
// While number is set, CorvathCreateNew of that number fails (gives null), as
// when the system refuses a thread; 0 lets every creation succeed again.
CORVATH_API void CorvathTest_RefuseCreation(int number);
