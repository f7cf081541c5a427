// The process-wide base-URL setting that names the files of a list download
// (play's package step and osprel set it before NN_Down_nn).
#pragma once

#include <string>
#include <vector>

namespace down {

constexpr size_t kBaseUrlMax = 1024;  // characters

// Replaces the setting; a text longer than kBaseUrlMax is refused (false).
bool SetBaseUrl(const std::wstring& base);
std::wstring GetBaseUrl();

// Also accept URLs under this base for the next list download (play builds one
// list on two bases). Cleared by SetBaseUrl.
void AddAcceptedBaseUrl(const std::wstring& base);
// Every base a URL may be named under: the setting first, then the added ones.
std::vector<std::wstring> AcceptedBaseUrls();

}  // namespace down
