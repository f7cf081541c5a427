// corvath: the game's data-thread library, as far as fennick calls it.
#pragma once

#include <stdint.h>

#include "engine_api.h"
#include "engine_types.h"

// A key for one pointer-sized value per thread.
CORVATH_API unsigned long CorvathAllocTLSKey();
CORVATH_API void CorvathSetAppID(unsigned long key, uintptr_t value);
CORVATH_API uintptr_t CorvathGetAppID(unsigned long key);
CORVATH_API void CorvathFreeTLSKey(unsigned long key);
// A new data thread (numbers 1 and 2), not yet started.
CORVATH_API ICorvathThread* CorvathCreateNew(unsigned long key, int number);
