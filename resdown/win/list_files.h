// osprel's list files in the root folder: the check-list step that fills the
// server list once per process, and the local list's read and write.
#pragma once

#include <string>
#include <unordered_set>

#include "file_lists.h"
#include "resdown_host.h"

namespace resdown {

// Downloads a one-URL list into folder (DownloadUrlList); tests give their own.
using ListDownloader = int (*)(const char* urls, const char* folder);

// Fills server from "<checkDatUrl>/checkdownloadlist.7z" unless it holds
// records already. Failures are logged through host with their texts; the
// downloaded file is deleted when the download, opening or reading fails, and
// kept when unpacking or opening the unpacked list fails. Only the item
// "checkdownloadlist.dat" is taken from the archive. A list with a line over
// the grammar's limits leaves server empty (fetched again next time).
bool PrepareCheckList(const std::string& root, const char* checkDatUrl, FileList& server, IResDownHost& host,
                      ListDownloader download);

// Appends the package lines of root\checklocallist.dat to local; a line over
// the limits is skipped. A missing list (or a dangling link at its name) is
// read as empty and not created: a read makes no file. False when the file
// stands but cannot be opened or read.
bool ReadLocalList(const std::string& root, FileList& local);

// Writes local to a temporary file in root and puts it in place of
// checklocallist.dat in one step, so a crash leaves the old or the new list
// whole. Deletes the downloaded archive of each listed package, except those
// in alreadyDeleted (null: every one); each deleted name is added to it.
bool WriteLocalList(const std::string& root, const FileList& local, std::unordered_set<std::string>* alreadyDeleted);

// Test seam: when set, WriteLocalList calls hook(context) once the first half
// of the new list's bytes has been written and before the rest; false makes
// the write fail at that point. Set only while no list write runs.
using LocalListWriteHook = bool (*)(void* context);
void SetLocalListWriteHook(LocalListWriteHook hook, void* context);

}  // namespace resdown
