// Local names of list-download URLs, and the check that a name is safe to use
// as one file inside the job's folder.
#pragma once

#include <string>
#include <vector>

#include "download/policy.h"

namespace down {

constexpr size_t kLocalNameMax = 1024;  // MakeLocalName's output buffer

// Base rule: the URL's text behind base and one separator, slashes turned to
// hyphens. Returns the base's position in the URL, or -1 (out left empty)
// when base is empty or does not start the URL.
int MakeLocalName(const char* url, const std::wstring& base, char (&out)[kLocalNameMax]);

// Local name of url under rule (the base rule tries every accepted base).
// False when the URL is refused: no base matches, no slash, or the resulting
// name is unsafe (empty, "." or "..", a reserved device name, or holding one
// of \ / : * ? " < > | or a control byte).
bool LocalNameFor(const char* url, NamingRule rule, const std::vector<std::wstring>& bases, std::string* name);

// The safety check alone.
bool IsSafeLocalName(const std::string& name);

}  // namespace down
