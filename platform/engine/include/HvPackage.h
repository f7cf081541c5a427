// HvPackage: the game's packed file system, as far as fennick calls it.
#pragma once

#include "engine_api.h"
#include "engine_types.h"

HVPACKAGE_API HVPRESULT HvPackagesInit(const char* mainFolder, const char* patchFolder);
HVPACKAGE_API HVPRESULT HvPackagesOpen(const char* package);
HVPACKAGE_API void HvPackagesClose(const char* package);
HVPACKAGE_API HVPRESULT HvPackagesSetPriority(const char* package, int priority);
HVPACKAGE_API HVPRESULT HvPackagesShutdown();
// True when the file is present in the packed file system.
HVPACKAGE_API bool HvFCheck(const char* file, FILETYPE type);
