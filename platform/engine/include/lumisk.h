// lumisk: the game's rendering library (graphics objects, clock, logging), as
// far as fennick calls it. Every function may be called on any thread.
#pragma once

#include <stdint.h>

#include "engine_api.h"
#include "engine_types.h"

// Millisecond clock; compare its values in unsigned 32-bit arithmetic.
LUMISK_API uint32_t TimeGetTime();
// printf-style error log and trace log; never stop the caller.
LUMISK_API void LogMsg(const char* format, ...);
LUMISK_API void DebugMsg(const char* format, ...);

LUMISK_API bool IsQ7DeviceInitialized();
// Binds the calling thread to the render context the value names (the value
// stored under the data-thread key); Reset unbinds it.
LUMISK_API void SetRenderThreadContext(uintptr_t value);
LUMISK_API void ResetRenderThreadContext();

// Creation: a new engine object for the file, or null.
LUMISK_API C3DTexture* TextureCreate(const char* file);
LUMISK_API C3DEffect* EffectCreate(const char* file);
LUMISK_API C3DScene* Scene3DCreate(const char* file);
LUMISK_API C3DObj* MeshCreate(const char* file, IPhyLoadConfig* config);
LUMISK_API C3DMotion* MotionCreate(const char* file, bool flag);
LUMISK_API CAni* AniCreate(const char* aniFile, const char* aniName);

// Fills names with at most max file names of the animation; returns how many.
// The texts stay valid while the process runs.
LUMISK_API int AniGetFileName(const char* aniFile, const char* aniName, const char** names, int max);
LUMISK_API void ReloadAniFileSet(int value);
LUMISK_API void ClearAniFileSet();
LUMISK_API void EnableReturnDefaultAni(int value);
LUMISK_API void SetAsArabicAlignRight();
LUMISK_API void InitStyleFontDesc(const char* style, const char* font, unsigned int first, unsigned int second);
