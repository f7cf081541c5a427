/*
 * Parses a decimal URL port from a length-delimited span that need not be NUL-terminated.
 */
#include "url_text.h"

namespace down {

bool ParsePort(const char* text, size_t length, int* port) {
  // At most five digits, so value peaks at 99999 and cannot overflow.
  if (length == 0 || length > 5) return false;
  int value = 0;
  for (size_t i = 0; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  // Zero, and values such as 70000, are refused, and *port is left unchanged.
  if (value < 1 || value > 65535) return false;
  *port = value;
  return true;
}

}  // namespace down
