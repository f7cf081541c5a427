// The bytes of the GET and POST requests the library sends. Plain functions
// over bytes: no sockets here.
#pragma once

#include <cstdint>
#include <string>

namespace down {

// Longest request (head and body) the library sends.
constexpr size_t kRequestMax = 4095;

// The request-line form of path: blanks and bytes of 0x80 and above are
// percent-encoded, everything else is kept (existing escapes too). False for
// a path with control bytes (CR, LF, ...), which must never reach the head.
bool EncodeRequestPath(const char* path, std::string* out);

// GET request head. count 0 sends no range line; otherwise the range covers
// first .. first + count - 1. False when host or path is refused or the head
// would exceed kRequestMax.
bool BuildGetRequest(const char* host, const char* path, int64_t first, int64_t count, std::string* out);

// POST request: the same head with a Content-Length line, then body.
// False when the whole request would exceed kRequestMax.
bool BuildPostRequest(const char* host, const char* path, const char* body, std::string* out);

}  // namespace down
