// osprel's server, local and difference lists: parsing their lines, the
// local list's written line, the difference computation and the sorts.
// Platform-free (tested natively as well as under wine).
//
// Names from either list become URLs, file names under Download\0 and
// deletes: a package line is kept only when its package name passes the
// single-name check (base/names.h) and its id is 0 or more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "checklist/check_list_parser.h"

namespace resdown {

// One package line of either list.
struct FileListRecord {
  std::string folder;       // the line's folder in the list's tree; not written back
  std::string name;         // package name on the server: the key of every lookup
  std::string bracketText;  // first bracket field, written back unchanged
  int64_t size = 0;         // read as a 32-bit decimal number
  uint32_t checksum = 0;
  int32_t id = 0;           // server folder, local name prefix, version
  std::string spare;        // always empty
};

using FileList = std::vector<FileListRecord>;

// Longest list file read into memory; a longer one is refused as unreadable.
constexpr size_t kMaxListFileBytes = 64u << 20;

// What a list does with a line over the grammar's limits.
enum class OverlongLine {
  kRefuseList,  // the server list: the check-list step fails and is tried again
  kSkipLine,    // the local list: that package is fetched again
};

// Appends one record per accepted package line of text to list. False (list
// possibly partly filled) when a line is over a limit and overlong says
// kRefuseList. leadByte: the code page's lead-byte test (the Windows side
// passes the ANSI code page's), null for single-byte text.
bool ParseFileList(std::string_view text, OverlongLine overlong, FileList& list,
                   checklist::LeadByteTest leadByte = nullptr);

// The local list's line: "%s[%s][%I64d][0x%x][%d]" and CR LF.
std::string FormatLocalListLine(const FileListRecord& record);

// Keeps one record per package name: the one with the highest id (the first
// of them when ids are equal), in the place of the name's first record. A
// server list that names a package twice offers its newest version only.
void KeepNewestOfEachName(FileList& list);

// Appends the server records that must be fetched to diff and removes from
// local the records they replace. Linear in the sizes of both lists.
void DiffFileLists(const FileList& server, FileList& local, FileList& diff);

// The local list by id, largest first; the difference list by id, smallest first.
void SortLocalList(FileList& local);
void SortDifferenceList(FileList& diff);

// The first record named name, or null.
const FileListRecord* FindByName(const FileList& list, const std::string& name);

// "<id>-<name>": the name of a downloaded package in Download\0.
std::string PackageFileName(const FileListRecord& record);

}  // namespace resdown
