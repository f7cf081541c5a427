// What a patch server's answer means: the four result codes and the rebuilt
// patch URL. Platform-free.
#pragma once

#include <string>

namespace launcher {

// Results of one patch-server query (and of the server choice).
enum PatchAnswer : int {
  kPatchNoAnswer = -1,  // nothing usable: no connection, silence, or an answer of no known form
  kPatchFail = 0,       // "FAIL": the server knows no patch for the version
  kPatchUpdate = 1,     // "UPDATE <host> <path parts...> <file>": a patch follows
  kPatchReady = 2,      // "READY": the version is the last one
};

// Classifies answer by substring, UPDATE before READY before FAIL. UPDATE:
// the text behind the first "UPDATE " (less one trailing line end) must be a
// host (letters, digits, dots, hyphens, an optional ":port") followed by path
// parts and a file name (letters, digits, ".", "_", "-", "~"; none "." or
// ".."), all separated by single blanks; *url then becomes
// "http://host/part/.../file". Any other UPDATE text is kPatchNoAnswer, so a
// line end or a blank can never smuggle a second URL into the download list.
// READY and FAIL pass the answer out unchanged; kPatchNoAnswer leaves *url alone.
int ClassifyPatchAnswer(const std::wstring& answer, std::wstring* url);

// True for four decimal numbers 0-255 joined by dots ("127.0.0.1"): the only
// address form the query uses (it never looks a name up).
bool IsDottedIPv4(const char* address);

}  // namespace launcher
