// Response heads: where a head ends and what the library reads from it.
// Plain functions over bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace down {

// Longest head the library reads; a head without its blank line within this
// many bytes is refused.
constexpr size_t kHeadMax = 8192;
// Longest Location value kept (the size of a URL buffer, terminator included).
constexpr size_t kLocationMax = 1024;
// Redirects a size query or a whole-file fetch follows before giving up.
constexpr int kMaxRedirects = 5;

struct ResponseHead {
  int status = 0;
  size_t headLength = 0;       // bytes up to and including the blank line
  bool hasContentLength = false;
  int64_t contentLength = -1;  // valid only with hasContentLength
  bool hasLocation = false;
  std::string location;        // at most kLocationMax - 1 bytes
  bool hasContentRange = false;
  int64_t rangeFirst = -1;     // "Content-Range: bytes first-last/total"
  int64_t rangeLast = -1;
  int64_t rangeTotal = -1;     // -1 for "*"
  bool hasTransferCoding = false;  // a Transfer-Encoding other than "identity": the body is not the bytes
};

enum class HeadParse {
  kComplete,    // *out filled
  kIncomplete,  // no blank line yet: read more (while below kHeadMax)
  kTooLong,     // no blank line within kHeadMax bytes
  kMalformed,   // not an HTTP/x.y status line, or a bad Content-Length
};

// Parses the head at the start of data[0..length). Header names are matched
// without regard to case; Content-Length must be a plain non-negative decimal
// that fits int64 (and agree when repeated); a Location longer than
// kLocationMax - 1 or a malformed Content-Range is treated as absent.
HeadParse ParseResponseHead(const char* data, size_t length, ResponseHead* out);

// Parses a non-negative decimal int64 (surrounding blanks and tabs allowed).
bool ParseDecimal64(const char* text, size_t length, int64_t* out);

}  // namespace down
