// Unpacking osprel's archives (the check list, the packages) and placing an
// unpacked package into the root folder. 8-bit paths in the ANSI code page.
#pragma once

#include <string>

#include "resdown_host.h"

namespace resdown {

// Results of Extract7zArchive.
constexpr int kExtractDone = 1;        // every file item was written
constexpr int kExtractNotOpened = 0;   // the archive file could not be opened
constexpr int kExtractFailed = -1;     // reading, a name, unpacking or writing failed
constexpr int kExtractNotNow = -2;     // not unpacked now: the reader's own memory fell short
                                       // (not damage: the archive stays, to be unpacked another time)

// Unpacks archivePath under destFolder (ends with '\'; made when missing),
// which is opened as named and held without delete sharing until the unpack
// ends (base::WriteFolder::PrepareGiven; -1 when it cannot be): it cannot be
// renamed and swapped for a link meanwhile. Every item name is checked
// before anything is written: one that would leave destFolder fails the
// archive. onlyItem, when not null, is the one item written (the first item
// whose stored name equals it ignoring case); the others are left out. When
// an item cannot be unpacked the memory report goes to host's debugger
// output; on success the archive path and " extract success\n" do.
int Extract7zArchive(const std::string& archivePath, const std::string& destFolder, IResDownHost& host,
                     const char* onlyItem = nullptr);

// 0 when either text is empty, else Extract7zArchive(archivePath, folder + "\\").
int ExtractArchiveToFolder(const std::string& archivePath, const std::string& folder, IResDownHost& host,
                           const char* onlyItem = nullptr);

// Finishes first what an earlier placement left waiting in root (a locked
// target, base/deferred_work.h). Unpacks root\Download\0\<id>-<name> into
// root\Download\tmp\ (emptied first) and moves the tree into root\ whole
// (down::MoveDirectoryTree undoes a move that fails part way), only when the
// tree fits root whole by kind (down::TreeFitsInto) and no item reaches
// Download (down::ReachesAWorkFolder): otherwise nothing is placed and the
// archive stays. A
// damaged archive (data or CRC errors, cut short) is deleted (a file of the
// expected length would otherwise count as downloaded for good); any other
// failure keeps it (a method the reader lacks, encryption, a name the ANSI
// code page cannot hold, a failed write, the reader short of memory: not
// unpacked now). False when root is empty, the unpacking
// fails, the tree does not fit or a file could not be put in place now.
bool ExtractAndPlace(const std::string& packageName, int packageId, const std::string& root, IResDownHost& host);

}  // namespace resdown
