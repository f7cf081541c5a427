// The collection of successive patch URLs, version by version, with the
// search for the last version past 1001 patches. Platform-free: the query is
// the caller's (the server choice in the launcher, a table in tests).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace launcher {

constexpr int kCollectionQueriesMax = 1001;  // phase 1: queries before the search
constexpr int kManyPatches = 5;               // a collection of this many URLs or more gives 3

// One query: a PatchAnswer code; UPDATE sets *next and *url, READY *next.
using PatchQuery = std::function<int(int version, int* next, std::wstring* url)>;

// Steps from start, appending each UPDATE's URL to *urls. firstOnly: returns 1
// at the first URL (*lastVersion untouched). READY: *lastVersion := the
// version sent; FAIL: 1000; no answer: 1000 and -1 at once. After 1001
// UPDATEs the last version is searched for among the next 1023 counting
// versions. Returns 3 when *urls then holds 5 or more URLs, else the last result.
int CollectPatchUrls(const PatchQuery& query, int start, bool firstOnly, std::vector<std::wstring>* urls,
                     int* lastVersion);

}  // namespace launcher
