/*
 * Builds request text as bytes. BuildGetRequest and BuildPostRequest fill the one varying line
 * (Range or Content-Length) and pass it to BuildHead, which checks the host, percent-encodes the
 * path through EncodeRequestPath and adds the fixed header lines. Every builder returns false
 * rather than give text longer than kRequestMax, or a host or path with control bytes.
 */
#include "http_request.h"
#include "base/names.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace down {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
// Worst case: 13 + 19 digits + dash + 19 digits + CRLF = 54 bytes; the Content-Length line needs
// at most 38.
constexpr size_t kRangeLineMax = 64;  // "Range: bytes=" + two int64 + "-" + CRLF

// Head text of either method with the range (or Content-Length) slot filled.
bool BuildHead(const char* method, const char* host, const char* path, const char* slot, std::string* out) {
  // A blank or control byte in host could split the Host line, so both are refused.
  if (!host || !*host || !path || !out || base::HasControlBytes(host) || std::strchr(host, ' ')) return false;
  std::string encodedPath;
  if (!EncodeRequestPath(path, &encodedPath)) return false;
  out->clear();
  out->append(method).append(" ").append(encodedPath).append(" HTTP/1.1\r\n");
  out->append("Accept: */*\r\nAccept-Language: zh-cn\r\n");
  out->append(slot);
  out->append("User-Agent: Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 5.1; Mozilla/4.0\r\n");
  out->append("Host: ").append(host).append("\r\n");
  out->append("Connection: Keep-Alive\r\n\r\n");
  // The size is checked only after building, on the complete head.
  return out->size() <= kRequestMax;
}

}  // namespace

bool EncodeRequestPath(const char* path, std::string* out) {
  if (!path || !out || base::HasControlBytes(path)) return false;
  out->clear();
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(path); *p; ++p) {
    // '%' is kept as is, so existing escapes pass unchanged; e.g. a space becomes "%20" and byte
    // 0xE4 becomes "%E4" (high nibble 14, low nibble 4).
    if (*p == ' ' || *p >= 0x80) {
      out->push_back('%');
      out->push_back(kHexDigits[*p >> 4]);
      out->push_back(kHexDigits[*p & 0x0f]);
    } else {
      out->push_back(static_cast<char>(*p));
    }
  }
  return true;
}

bool BuildGetRequest(const char* host, const char* path, int64_t first, int64_t count, std::string* out) {
  char range[kRangeLineMax] = "";
  if (count != 0) {
    // Guards first + count against overflow; e.g. first 100 and count 50 give "bytes=100-149".
    if (first < 0 || count < 0 || first > INT64_MAX - count) return false;
    std::snprintf(range, sizeof range, "Range: bytes=%" PRId64 "-%" PRId64 "\r\n", first, first + count - 1);
  }
  return BuildHead("GET", host, path, range, out);
}

bool BuildPostRequest(const char* host, const char* path, const char* body, std::string* out) {
  const char* text = body ? body : "";
  const size_t bodyLength = std::strlen(text);
  // An oversized body is refused before any head is built.
  if (bodyLength > kRequestMax) return false;
  char contentLength[kRangeLineMax];
  std::snprintf(contentLength, sizeof contentLength, "Content-Length: %zu\r\n", bodyLength);
  if (!BuildHead("POST", host, path, contentLength, out)) return false;
  // The head and body together must fit, not just each one alone.
  if (out->size() + bodyLength > kRequestMax) return false;
  out->append(text, bodyLength);
  return true;
}

}  // namespace down
