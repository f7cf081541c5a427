// The version number in a patch file's name. Platform-free.
// Stand-in until the archive library (launcher/archive) carries this header.
#pragma once

#include <string_view>

// The version in the file name behind the URL's last "/": 1000 for a URL
// without "/", else the file-name rule (8, 10, 11 characters: the first four;
// 13: the first four of the last eight; 15, 16: the last four of the first
// nine; other lengths 0; a value outside 1001 to 9998 gives 1000).
int PatchVersionFromUrl(std::wstring_view url);
