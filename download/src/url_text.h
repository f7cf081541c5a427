// Pieces of URL text shared by the http and ftp splits. Platform-free.
#pragma once

#include <cstddef>

namespace down {

// Control bytes (below 0x20, 0x7f) would let a URL inject lines into a
// request head or commands into an ftp control connection.
bool HasControlBytes(const char* text);

// Decimal port 1..65535 of length bytes, digits only.
bool ParsePort(const char* text, size_t length, int* port);

}  // namespace down
