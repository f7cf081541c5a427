// What the BZip2 decoder needs from libbz2 beyond its public interface.
#pragma once

#include "bzlib.h"

#ifdef __cplusplus
extern "C" {
#endif

// After BZ2_bzDecompress gave BZ_DATA_ERROR on strm: nonzero when the data
// decoded but failed the CRC of its block or of its stream (libbz2 returns
// the same code for both kinds of damage).
int Bzip2FailedOnCrc(const bz_stream* strm);

#ifdef __cplusplus
}
#endif
