// Work a placement could not finish now, finished by the next run.
//
// A file whose target is in use (a running program, a file open without
// delete sharing) cannot take its place now; an old file put aside that a
// program still runs from cannot be deleted now. Neither is handed to the
// system to be carried out by name at the next restart: names are resolved
// again then, when no folder is held, and whoever can write into the install
// folder could by then have led them anywhere. The placement instead names
// the entry in a record of its own below the top folder it placed into,
// written through the file layer, and the next run of a placer completes it
// from that held top, entering each folder from its held parent, before it
// does anything else.
//
// What waits is told by what stands beside the entry, so the record holds
// entry names only (UTF-8 lines, relative to the top, '\' between parts):
// - "<entry>.waiting": a new file that waits to take the entry's place;
// - "<entry>.del": an old file put aside, to be deleted.
#pragma once

#include <string>
#include <vector>

#include "base/write_folder.h"

namespace base {

// A new file waiting beside its entry for the entry to be free.
inline constexpr wchar_t kWaitingSuffix[] = L".waiting";
// An entry's old file put aside, deleted once nothing holds it.
inline constexpr wchar_t kAsideSuffix[] = L".del";
// The record, in the top folder of the placement.
inline constexpr wchar_t kDeferredWorkName[] = L"deferred-work.txt";
// The longest record read (a larger one is taken as damaged and left alone).
inline constexpr size_t kDeferredWorkMaxBytes = 1 << 20;

// Adds entries (relative to top, '\' between parts) to top's record, written
// whole under a fresh name and renamed onto the record's name. False (with
// GetLastError) when the record could not be written: nothing is recorded.
bool RecordDeferredWork(const WriteFolder& top, const std::vector<std::wstring>& entries);

// Finishes what top's record names: a waiting file takes its entry's place
// (the old one put aside, then deleted), an aside file is deleted. Each
// folder on the way is entered from its held parent (PrepareChild, never
// made): an entry behind a link or a missing folder is not reached. Entries
// still waiting (in use again, behind a link) stay in the record; the record
// goes when none is left. True when nothing is left to wait.
bool CompleteDeferredWork(const WriteFolder& top);

// For tests: replaces the record's writing; it returns false to fail it as a
// full volume would. Null restores the record's own writing.
using DeferredWorkWriteSeam = bool (*)(const WriteFolder& top, const std::vector<std::wstring>& entries);
void SetDeferredWorkWriteSeamForTest(DeferredWorkWriteSeam seam);

}  // namespace base
