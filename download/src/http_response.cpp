/*
 * Parses a response head in place, without copying. ParseResponseHead finds the blank line within
 * the first kHeadMax bytes and checks the status line. It then walks the CRLF-ended header lines,
 * matching names without regard to case through NameIs and reading values through Trim and
 * ParseDecimal64. Only Content-Length, Location, Content-Range and Transfer-Encoding are read;
 * other lines, including lines with no colon, are skipped. The result is built in a local
 * ResponseHead and copied to *out only on kComplete, so any failing parse leaves the caller's head
 * as it was.
 */
#include "http_response.h"

#include <cctype>
#include <cstdint>
#include <cstring>

namespace down {

namespace {

constexpr char kHeadEnd[] = "\r\n\r\n";

// Offset of the blank line's end, or 0 when not found within length bytes.
size_t FindHeadEnd(const char* data, size_t length) {
  // A found end is at least 4, so 0 can safely mean not found; i + 4 <= length keeps memcmp inside
  // the data.
  for (size_t i = 0; i + 4 <= length; ++i) {
    if (std::memcmp(data + i, kHeadEnd, 4) == 0) return i + 4;
  }
  return 0;
}

bool NameIs(const char* name, size_t nameLength, const char* expected) {
  // Lengths must match first, so a name such as "Content-Length2" never matches "Content-Length".
  if (std::strlen(expected) != nameLength) return false;
  for (size_t i = 0; i < nameLength; ++i) {
    if (std::tolower(static_cast<unsigned char>(name[i])) != std::tolower(static_cast<unsigned char>(expected[i]))) {
      return false;
    }
  }
  return true;
}

void Trim(const char** text, size_t* length) {
  while (*length > 0 && (**text == ' ' || **text == '\t')) {
    ++*text;
    --*length;
  }
  while (*length > 0 && ((*text)[*length - 1] == ' ' || (*text)[*length - 1] == '\t')) --*length;
}

// "bytes first-last/total" (total may be "*").
bool ParseContentRange(const char* value, size_t length, ResponseHead* out) {
  Trim(&value, &length);
  constexpr char kUnit[] = "bytes ";
  constexpr size_t kUnitLength = sizeof kUnit - 1;
  if (length < kUnitLength || !NameIs(value, kUnitLength, kUnit)) return false;
  const char* rest = value + kUnitLength;
  const size_t restLength = length - kUnitLength;
  const char* dash = static_cast<const char*>(std::memchr(rest, '-', restLength));
  const char* slash = static_cast<const char*>(std::memchr(rest, '/', restLength));
  if (!dash || !slash || slash < dash) return false;
  int64_t first = 0, last = 0, total = -1;
  if (!ParseDecimal64(rest, static_cast<size_t>(dash - rest), &first)) return false;
  if (!ParseDecimal64(dash + 1, static_cast<size_t>(slash - dash - 1), &last)) return false;
  const char* totalText = slash + 1;
  size_t totalLength = restLength - static_cast<size_t>(totalText - rest);
  Trim(&totalText, &totalLength);
  if (!(totalLength == 1 && *totalText == '*') && !ParseDecimal64(totalText, totalLength, &total)) return false;
  // A reversed range such as "bytes 10-5/20" is refused, so *out is left as it was.
  if (last < first) return false;
  out->rangeFirst = first;
  out->rangeLast = last;
  out->rangeTotal = total;
  return true;
}

// "HTTP/x.y SSS ..." -> status.
bool ParseStatusLine(const char* line, size_t length, int* status) {
  constexpr char kPrefix[] = "HTTP/";
  constexpr size_t kPrefixLength = sizeof kPrefix - 1;
  // Needs exactly three digits after the first blank, followed by the end or a blank: "HTTP/1.1
  // 206 Partial" gives 206, while "HTTP/1.1 2060" is refused.
  if (length < kPrefixLength || std::memcmp(line, kPrefix, kPrefixLength) != 0) return false;
  const char* space = static_cast<const char*>(std::memchr(line, ' ', length));
  if (!space) return false;
  const size_t at = static_cast<size_t>(space - line) + 1;
  if (at + 3 > length) return false;
  int value = 0;
  for (size_t i = 0; i < 3; ++i) {
    const char c = line[at + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (at + 3 < length && line[at + 3] != ' ') return false;
  *status = value;
  return true;
}

}  // namespace

bool ParseDecimal64(const char* text, size_t length, int64_t* out) {
  // Signs are not digits, so "-1" and "+5" fail; "  42\t" gives 42, and blank-only text fails on
  // length 0.
  Trim(&text, &length);
  if (length == 0) return false;
  int64_t value = 0;
  for (size_t i = 0; i < length; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    const int digit = c - '0';
    // Checks before multiplying, so value * 10 + digit can never pass INT64_MAX.
    if (value > (INT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  *out = value;
  return true;
}

HeadParse ParseResponseHead(const char* data, size_t length, ResponseHead* out) {
  if (!data || !out) return HeadParse::kMalformed;
  // Bytes past kHeadMax never count as head, even when more arrived.
  const size_t window = length < kHeadMax ? length : kHeadMax;
  const size_t headLength = FindHeadEnd(data, window);
  if (headLength == 0) {
    // A text that cannot be a status line is refused at once.
    const size_t probe = window < 5 ? window : 5;
    if (std::memcmp(data, "HTTP/", probe) != 0) return HeadParse::kMalformed;
    return length >= kHeadMax ? HeadParse::kTooLong : HeadParse::kIncomplete;
  }
  ResponseHead head;
  head.headLength = headLength;
  // end points at the CRLF that ends the blank line; e.g. "HTTP/1.1 200 OK\r\n\r\n" has headLength
  // 19, so end is at offset 17.
  const char* end = data + headLength - 2;  // the blank line's CRLF
  const char* line = data;
  const char* lineEnd = static_cast<const char*>(std::memchr(line, '\r', static_cast<size_t>(end - line)));
  if (!lineEnd || !ParseStatusLine(line, static_cast<size_t>(lineEnd - line), &head.status)) {
    return HeadParse::kMalformed;
  }
  // Each header line must end in CRLF before end; the loop stops when the next line would start at
  // end.
  for (line = lineEnd + 2; line < end; line = lineEnd + 2) {
    lineEnd = static_cast<const char*>(std::memchr(line, '\r', static_cast<size_t>(end - line)));
    // lineEnd is before end, so lineEnd[1] is still inside the head.
    if (!lineEnd || lineEnd[1] != '\n') return HeadParse::kMalformed;
    const size_t lineLength = static_cast<size_t>(lineEnd - line);
    const char* colon = static_cast<const char*>(std::memchr(line, ':', lineLength));
    if (!colon) continue;
    const size_t nameLength = static_cast<size_t>(colon - line);
    const char* value = colon + 1;
    size_t valueLength = lineLength - nameLength - 1;
    if (NameIs(line, nameLength, "Content-Length")) {
      int64_t parsed = 0;
      if (!ParseDecimal64(value, valueLength, &parsed)) return HeadParse::kMalformed;
      // A repeated Content-Length with a different value makes the whole head untrustworthy.
      if (head.hasContentLength && parsed != head.contentLength) return HeadParse::kMalformed;
      head.hasContentLength = true;
      head.contentLength = parsed;
    } else if (NameIs(line, nameLength, "Location")) {
      Trim(&value, &valueLength);
      // A Location that is empty or too long is skipped, and any earlier Location stays.
      if (valueLength > 0 && valueLength < kLocationMax) {
        head.hasLocation = true;
        head.location.assign(value, valueLength);
      }
    } else if (NameIs(line, nameLength, "Content-Range")) {
      // A later malformed Content-Range clears the flag that an earlier valid one set.
      head.hasContentRange = ParseContentRange(value, valueLength, &head);
    } else if (NameIs(line, nameLength, "Transfer-Encoding")) {
      Trim(&value, &valueLength);
      // Any value other than exactly "identity" sets the flag, e.g. "chunked" or "identity,
      // chunked".
      if (!NameIs(value, valueLength, "identity")) head.hasTransferCoding = true;
    }
  }
  *out = head;
  return HeadParse::kComplete;
}

}  // namespace down
