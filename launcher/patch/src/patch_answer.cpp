/*
 * Turns a patch server's answer text into a result code and checks an UPDATE answer piece by piece
 * before building a URL from it. Also checks dotted IPv4 address strings. Only ASCII letters and
 * digits pass the character tests, so any other wide character rejects the answer.
 */
#include "launcher/patch/patch_answer.h"

#include <cstdlib>
#include <vector>

namespace launcher {

namespace {

constexpr wchar_t kUpdateWord[] = L"UPDATE ";
constexpr size_t kPortDigitsMax = 5;
constexpr long kPortMax = 65535;
constexpr int kOctetMax = 255;
constexpr int kOctetDigitsMax = 3;

bool IsAsciiLetterOrDigit(wchar_t c) {
  return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9');
}

bool IsDigits(const std::wstring& text) {
  if (text.empty()) return false;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') return false;
  }
  return true;
}

// Letters, digits, dots and hyphens, then optionally ":" and a port 1-65535.
bool IsHost(const std::wstring& text) {
  // The name is the text before the first colon, or all of it when there is none. A second colon
  // lands in the port and fails IsDigits.
  const size_t colon = text.find(L':');
  const std::wstring name = text.substr(0, colon);
  if (name.empty()) return false;
  for (wchar_t c : name) {
    if (!IsAsciiLetterOrDigit(c) && c != L'.' && c != L'-') return false;
  }
  if (colon == std::wstring::npos) return true;
  const std::wstring port = text.substr(colon + 1);
  // The length check comes before wcstol so a long digit run cannot overflow. "example.org:8080"
  // passes, while ":0" and ":65536" fail the range.
  if (!IsDigits(port) || port.size() > kPortDigitsMax) return false;
  const long value = std::wcstol(port.c_str(), nullptr, 10);
  return value >= 1 && value <= kPortMax;
}

// A path part or file name: letters, digits, ".", "_", "-", "~"; not "." or "..".
bool IsNamePart(const std::wstring& text) {
  if (text.empty() || text == L"." || text == L"..") return false;
  for (wchar_t c : text) {
    if (!IsAsciiLetterOrDigit(c) && c != L'.' && c != L'_' && c != L'-' && c != L'~') return false;
  }
  return true;
}

// "host part ... file" to "http://host/part/.../file"; false when it is not of that form.
bool RebuildUrl(std::wstring rest, std::wstring* url) {
  // Only one line end is removed: "\r\n", or a lone "\r" or "\n". A second one stays in the last
  // part and fails IsNamePart.
  if (rest.size() >= 2 && rest.compare(rest.size() - 2, 2, L"\r\n") == 0) {
    rest.resize(rest.size() - 2);
  } else if (!rest.empty() && (rest.back() == L'\n' || rest.back() == L'\r')) {
    rest.pop_back();
  }
  std::vector<std::wstring> parts;
  size_t start = 0;
  for (;;) {
    const size_t blank = rest.find(L' ', start);
    parts.push_back(rest.substr(start, blank == std::wstring::npos ? std::wstring::npos : blank - start));
    if (blank == std::wstring::npos) break;
    start = blank + 1;
  }
  // At least a host and a file name are needed; a bare host is refused.
  if (parts.size() < 2 || !IsHost(parts[0])) return false;
  std::wstring built = L"http://" + parts[0];
  for (size_t i = 1; i < parts.size(); ++i) {
    if (!IsNamePart(parts[i])) return false;
    built += L"/" + parts[i];
  }
  *url = built;
  return true;
}

}  // namespace

int ClassifyPatchAnswer(const std::wstring& answer, std::wstring* url) {
  // "UPDATE" without its blank still claims the answer, so "UPDATE\r\n" is kPatchNoAnswer and
  // never falls through to READY or FAIL.
  if (answer.find(L"UPDATE") != std::wstring::npos) {
    const size_t at = answer.find(kUpdateWord);
    if (at == std::wstring::npos) return kPatchNoAnswer;
    std::wstring rebuilt;
    // The array size less one is the word's length without its terminator (7), so rest starts
    // right after the blank.
    if (!RebuildUrl(answer.substr(at + (sizeof kUpdateWord / sizeof kUpdateWord[0]) - 1), &rebuilt)) {
      return kPatchNoAnswer;
    }
    *url = rebuilt;
    return kPatchUpdate;
  }
  if (answer.find(L"READY") != std::wstring::npos) {
    *url = answer;
    return kPatchReady;
  }
  if (answer.find(L"FAIL") != std::wstring::npos) {
    *url = answer;
    return kPatchFail;
  }
  return kPatchNoAnswer;
}

// Needs exactly four groups of one to three digits, each at most 255. "1.2.3" ends with three
// octets, "1..2.3" has an empty group, and "1.2.3.4." has a dot after the fourth; all three fail.
bool IsDottedIPv4(const char* address) {
  if (!address || !*address) return false;
  int octets = 0;
  const char* p = address;
  for (;;) {
    int value = 0;
    int digits = 0;
    while (*p >= '0' && *p <= '9') {
      // Capping the digits at three keeps value below 1000, so it cannot overflow.
      if (++digits > kOctetDigitsMax) return false;
      value = value * 10 + (*p - '0');
      ++p;
    }
    if (digits == 0 || value > kOctetMax) return false;
    ++octets;
    if (*p == '\0') return octets == 4;
    if (*p != '.' || octets == 4) return false;
    ++p;
  }
}

}  // namespace launcher
