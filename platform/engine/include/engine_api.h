// Export/import marker of the engine stand-in libraries.
#pragma once

#if defined(LUMISK_BUILD)
// A library's own build defines its *_BUILD macro and exports, and every other includer imports.
// extern "C" keeps the names unmangled.
#define LUMISK_API extern "C" __declspec(dllexport)
#else
#define LUMISK_API extern "C" __declspec(dllimport)
#endif

#if defined(CORVATH_BUILD)
#define CORVATH_API extern "C" __declspec(dllexport)
#else
#define CORVATH_API extern "C" __declspec(dllimport)
#endif

#if defined(HVPACKAGE_BUILD)
#define HVPACKAGE_API extern "C" __declspec(dllexport)
#else
#define HVPACKAGE_API extern "C" __declspec(dllimport)
#endif
