/*
 * Walks the patch answers version by version. When every allowed query answered UPDATE, it
 * binary-searches a table of counting versions for the last version. Search A halves the whole
 * table. Once A's low end can no longer move, search B narrows between that index and the table's
 * end. Both searches only improve *lastVersion on UPDATE at an edge or READY and leave it alone
 * otherwise.
 */
#include "launcher/patch/patch_collection.h"

#include "launcher/patch/patch_answer.h"
#include "launcher/patch/patch_versions.h"

namespace launcher {

namespace {

constexpr int kTableLast = kSearchTableSize - 1;     // 1023
constexpr int kTableEdge = kSearchTableSize - 2;     // 1022: an index this high ends a search

// Throws away next and url; the searches use the code alone.
int Ask(const PatchQuery& query, int version) {
  int next = version;
  std::wstring url;
  return query(version, &next, &url);
}

// Search B: from the index where search A stopped towards the table's end.
void SearchUpper(const PatchQuery& query, const std::array<int, kSearchTableSize>& t, int lo, int* lastVersion) {
  int hi = kTableLast;
  // B starts halfway between lo and the end; for example, lo 511 gives k 767.
  int k = (lo + kTableLast) / 2;
  for (;;) {
    switch (Ask(query, t[k])) {
      case kPatchFail:
        // FAIL puts the last version below k. The search stops when k touches an edge or hi cannot
        // shrink any more.
        if (k == 0 || k >= kTableEdge || hi == k) return;
        hi = k;
        k = (k + lo) / 2;
        if (k == 0 || k == kTableLast) return;
        break;
      case kPatchUpdate:
        // An UPDATE at an edge index records that table entry as the best last version found.
        if (k == 0 || k >= kTableEdge) {
          *lastVersion = t[k];
          return;
        }
        if (lo == k) return;
        lo = k;
        k = (hi + k) / 2;
        if (k == 0 || k == kTableLast) return;
        break;
      case kPatchReady:
        *lastVersion = t[k];
        return;
      default:
        return;
    }
  }
}

// Search A: halves the table until a READY, or hands over to search B.
void SearchLastVersion(const PatchQuery& query, int first, int* lastVersion) {
  const std::array<int, kSearchTableSize> t = BuildSearchTable(first);
  int lo = 0;
  int hi = kTableLast;
  // A starts at 511, the middle of 0..1023.
  int mid = kTableLast / 2;
  for (;;) {
    switch (Ask(query, t[mid])) {
      case kPatchFail:
        if (mid == 0 || mid >= kTableEdge || hi == mid) return;
        hi = mid;
        mid = (lo + hi) / 2;
        break;
      case kPatchUpdate:
        if (mid == 0 || mid >= kTableEdge) {
          *lastVersion = t[mid];
          SearchUpper(query, t, mid, lastVersion);
          return;
        }
        // lo == mid means the interval has stopped narrowing (hi is lo + 1), so search B takes
        // over the upper part.
        if (lo == mid) {
          SearchUpper(query, t, mid, lastVersion);
          return;
        }
        lo = mid;
        mid = (lo + hi) / 2;
        break;
      case kPatchReady:
        *lastVersion = t[mid];
        return;
      default:
        return;
    }
  }
}

}  // namespace

int CollectPatchUrls(const PatchQuery& query, int start, bool firstOnly, std::vector<std::wstring>* urls,
                     int* lastVersion) {
  int version = start;
  int result = kPatchNoAnswer;
  // Stays true only when all kCollectionQueriesMax queries answered UPDATE.
  bool searched = true;
  for (int i = 0; i < kCollectionQueriesMax; ++i) {
    int next = version;
    std::wstring url;
    result = query(version, &next, &url);
    if (result == kPatchUpdate) {
      urls->push_back(url);
      if (firstOnly) return kPatchUpdate;
      version = next;
      continue;
    }
    searched = false;
    if (result == kPatchReady) {
      *lastVersion = version;
    } else if (result == kPatchFail) {
      *lastVersion = kNoKnownVersion;
    } else {
      *lastVersion = kNoKnownVersion;
      return kPatchNoAnswer;
    }
    break;
  }
  // version is now the one the last UPDATE pointed to, so the table starts there.
  if (searched) SearchLastVersion(query, version, lastVersion);
  // Five or more URLs give 3 even when the last answer was FAIL. For example, seven UPDATEs then
  // READY give 3, while two UPDATEs then READY give 2.
  return urls->size() >= static_cast<size_t>(kManyPatches) ? 3 : result;
}

}  // namespace launcher
