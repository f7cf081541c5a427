// The version number in a patch file's name. Platform-free.
#pragma once

#include <string_view>

// The version in the file name behind the URL's last "/": 1000 for a URL
// without "/", else PatchVersionFromFileName of that name.
int PatchVersionFromUrl(std::wstring_view url);

// By the name's length: 8, 10 or 11 characters: its first four; 13: the
// first four of its last eight; 15 or 16: the last four of its first nine;
// other lengths give 0. The four characters' leading decimal digits are the
// value; a value outside 1001 to 9998 gives 1000.
int PatchVersionFromFileName(std::wstring_view name);

// The text behind the URL's last "/" (the whole URL without one).
std::wstring_view PatchFileName(std::wstring_view url);
