// Pieces of URL text shared by the http and ftp splits. Platform-free.
#pragma once

#include <cstddef>

namespace down {

// Decimal port 1..65535 of length bytes, digits only.
bool ParsePort(const char* text, size_t length, int* port);

}  // namespace down
