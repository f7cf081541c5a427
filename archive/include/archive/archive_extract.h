// Unpacks a 7z archive into a folder.
#pragma once

constexpr unsigned kMaxOutputPathBytes = 259;  // longest output path (8-bit)

// Every file item is written under folder ("<folder>\<item name>", "/" turned
// into "\", missing folders created); directory items are skipped, empty
// folders are not created, times and attributes are not restored.
//
// Before anything is written every file item's name is checked: it must be a
// safe relative path (base/names.h), have an 8-bit form in the ANSI code page,
// give an output path of at most kMaxOutputPathBytes that lies under folder.
// One bad name fails the whole archive and nothing is written.
//
// Each item is written to a temporary file beside it as its bytes are
// decoded and moved onto its name only once complete and checked: an item
// whose writing fails (a full volume) or whose bytes fail leaves no file
// behind, and the file it would have replaced stays as it was. The items of
// a block decoded as a stream with a CRC of its own are named only once the
// whole block passes it. Memory stays bounded whatever an item's size (see
// SevenZipArchive::DecodeToSink).
//
// Nothing is written through a link (base/write_folder.h): every folder an
// item lies in is made or entered from folder without passing a link and
// held from its first item to the extraction's end; a link or a shared file
// at an item's name is replaced, never followed. A link met on the way fails
// the extraction (kFailed below).
//
// True when every file item was decoded and written; false when the archive
// does not open, a name is refused, or decoding or writing fails (items
// written before a decoding or writing failure stay).
bool ExtractArchive(const wchar_t* archivePath, const wchar_t* folder);

#include <cstdint>
#include <string>
#include <string_view>

class SevenZipArchive;
namespace base {
class WriteFolder;
}

// Outcome of ExtractArchiveObserved.
enum class ExtractOutcome {
  kDone,       // every kept file item was written
  kNotOpened,  // the archive file could not be opened for reading
  kDamaged,    // the archive's own bytes failed: the file holds no sound 7z
               // database (not an archive, damaged, cut short), or
               // an item does not decode (data or CRC error)
  kFailed,     // the folder, a name, or writing failed
  kUnsupported,  // an item uses a method the reader lacks or is encrypted, or
                 // the header is encrypted: not damage, the same bytes
                 // fetched again fail again
  kNotNow,     // not unpacked now: the reader's own resources (memory) fell
               // short. Not damage: keep the archive and try another time
               // rather than fetch it again.
};

// Told of an extraction's steps; every method has a default.
class IExtractObserver {
 public:
  // False leaves the file item out (neither checked nor written). name is the
  // item's name as stored ('/' separators).
  virtual bool KeepItem(std::u16string_view name) {
    (void)name;
    return true;
  }
  // Before each kept item is decoded.
  virtual void BeforeDecode(const SevenZipArchive& archive, uint32_t index) {
    (void)archive;
    (void)index;
  }
  // An item failed to decode (after BeforeDecode of the same item).
  virtual void DecodeFailed(const SevenZipArchive& archive, uint32_t index) {
    (void)archive;
    (void)index;
  }

 protected:
  ~IExtractObserver() = default;
};

// ExtractArchive with the observer's choices and hooks, telling its failures
// apart.
ExtractOutcome ExtractArchiveObserved(const wchar_t* archivePath, const wchar_t* folder, IExtractObserver& observer);

// The same into a folder the caller holds (base/write_folder.h), which
// stays held throughout: every folder below it is reached from that hold.
// The item names are checked against its path.
ExtractOutcome ExtractArchiveObserved(const wchar_t* archivePath, const base::WriteFolder& folder,
                                      IExtractObserver& observer);

// ExtractArchive, telling its failures apart.
ExtractOutcome ExtractArchiveWhole(const wchar_t* archivePath, const wchar_t* folder);
ExtractOutcome ExtractArchiveWhole(const wchar_t* archivePath, const base::WriteFolder& folder);

// For tests: runs before each kept item is decoded (as the observer's
// BeforeDecode), with the extraction folder as the caller gave it and the
// item's name; another user's program acting during an extraction is
// played there. Null: none.
using ExtractSeam = void (*)(void* context, const std::wstring& folder, std::u16string_view itemName);
void SetExtractSeamForTest(ExtractSeam seam, void* context);

// The item-name checks of the extraction, for other extractors.
// True when full lies strictly inside root (root ends with a backslash).
bool LiesUnder(const std::wstring& full, const std::wstring& root);
// A safe relative path (base/names.h) that does not end in a separator.
bool IsSafeItemName(std::wstring_view name);
// Checks an item name and works out its disk path: folder (ends with a
// backslash) + name with "/" as "\", which must lie under folderFull (the
// folder's full form, ending with a backslash). False when the name is refused.
bool PlanItemPath(std::wstring_view name, const std::wstring& folder, const std::wstring& folderFull,
                  std::wstring* diskPath);
