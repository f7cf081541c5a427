// Telling an archive whose database is encrypted from a damaged one. The
// SDK answers SZ_ERROR_UNSUPPORTED for both an encoded header whose block
// has a coder it lacks (7zAES: the header is encrypted) and for a number of
// malformed databases; only the header's own coders tell them apart.
#pragma once

#include <cstddef>
#include <cstdint>

namespace archive {

// True when header, the next header of a 7z archive whose CRC has passed,
// is an encoded header (its database packed into a block) whose one block's
// coders include 7zAES (06F10701). Reads only within size; false for
// anything else, a malformed one included.
bool IsEncryptedHeader(const uint8_t* header, size_t size);

}  // namespace archive
