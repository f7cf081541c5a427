#include "base/deferred_work.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <memory>

#include "base/entry_name.h"
#include "base/handles.h"
#include "base/text.h"

namespace base {

namespace {

constexpr wchar_t kRecordBeingWritten[] = L"deferred-work.new";

std::atomic<DeferredWorkWriteSeam> g_writeSeam{nullptr};

// The parts of a relative entry name; empty when a part is no plain name
// (empty, "." or ".."): such a line was not written by a placement.
std::vector<std::wstring> PartsOf(const std::wstring& entry) {
  std::vector<std::wstring> parts;
  size_t start = 0;
  while (start <= entry.size()) {
    const size_t cut = entry.find_first_of(L"\\/", start);
    const std::wstring part = entry.substr(start, cut == std::wstring::npos ? std::wstring::npos : cut - start);
    if (part.empty() || part == L"." || part == L"..") return {};
    parts.push_back(part);
    if (cut == std::wstring::npos) break;
    start = cut + 1;
  }
  return parts;
}

// The record's entries; none when there is no record (or it is no plain
// file of its own, or larger than kDeferredWorkMaxBytes).
std::vector<std::wstring> ReadRecord(const WriteFolder& top) {
  std::vector<std::wstring> entries;
  OwnedHandle file(top.OpenToRead(kDeferredWorkName));
  LARGE_INTEGER size{};
  if (!file.valid() || !GetFileSizeEx(file.get(), &size) || size.QuadPart <= 0 ||
      size.QuadPart > static_cast<LONGLONG>(kDeferredWorkMaxBytes)) {
    return entries;
  }
  std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
  DWORD got = 0;
  if (!ReadFile(file.get(), &bytes[0], static_cast<DWORD>(bytes.size()), &got, nullptr)) return entries;
  bytes.resize(got);
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) entries.push_back(NarrowToWide(line, CP_UTF8));
    start = end + 1;
  }
  return entries;
}

// Writes entries as the whole record (removes it when there are none).
bool WriteRecord(const WriteFolder& top, const std::vector<std::wstring>& entries) {
  if (entries.empty()) return top.Remove(kDeferredWorkName);
  std::string bytes;
  for (const std::wstring& entry : entries) bytes += WideToNarrow(entry, CP_UTF8) + "\r\n";
  OwnedHandle fresh(top.Open(kRecordBeingWritten, WriteOpen::kFresh,
                             WriteAccess{GENERIC_WRITE | DELETE, 0, FILE_ATTRIBUTE_NORMAL}));
  if (!fresh.valid()) return false;
  DWORD written = 0;
  const bool ok = WriteFile(fresh.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                  written == bytes.size() && FlushFileBuffers(fresh.get()) &&
                  top.NameOpenFile(fresh.get(), kDeferredWorkName);
  if (!ok) {
    const DWORD error = GetLastError();
    fresh.Reset();
    top.Remove(kRecordBeingWritten);
    SetLastError(error);
  }
  return ok;
}

// Finishes the work of the entry name in folder; false when it still waits.
bool CompleteEntry(const WriteFolder& folder, const std::wstring& name) {
  using Moved = WriteFolder::Moved;
  const std::wstring waiting = name + kWaitingSuffix;
  const std::wstring aside = name + kAsideSuffix;
  if (LookUpEntry(folder.path(), waiting).exists) {
    bool placed = folder.MoveIn(folder, waiting, name, /*replace=*/true) == Moved::kMoved;
    if (!placed && folder.MoveIn(folder, name, aside, /*replace=*/true) == Moved::kMoved) {
      placed = folder.MoveIn(folder, waiting, name, /*replace=*/true) == Moved::kMoved;
      // Without the waiting file the old one goes back: never a missing file.
      if (!placed) folder.MoveIn(folder, aside, name, /*replace=*/true);
    }
    if (!placed) return false;
  }
  return folder.Remove(aside);  // a read-only one too: its attribute is cleared by its handle
}

// Finishes one entry of the record below top; false when it still waits.
bool CompleteRecorded(const WriteFolder& top, const std::wstring& entry) {
  const std::vector<std::wstring> parts = PartsOf(entry);
  if (parts.empty()) return true;  // no entry of a placement: dropped
  std::vector<std::unique_ptr<WriteFolder>> chain;
  const WriteFolder* folder = &top;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    const EntryAtName there = LookUpEntry(folder->path(), parts[i]);
    if (!there.exists) return true;  // the folder went, and what waited in it
    auto child = std::make_unique<WriteFolder>();
    // A link or another name of an entry on the way is never entered: the
    // entry waits until its folder stands as it was.
    if (!there.ownName || !child->PrepareChild(*folder, parts[i])) return false;
    folder = child.get();
    chain.push_back(std::move(child));
  }
  return CompleteEntry(*folder, parts.back());
}

}  // namespace

bool RecordDeferredWork(const WriteFolder& top, const std::vector<std::wstring>& entries) {
  if (const DeferredWorkWriteSeam seam = g_writeSeam.load()) return seam(top, entries);
  std::vector<std::wstring> all = ReadRecord(top);
  for (const std::wstring& entry : entries) {
    if (std::find(all.begin(), all.end(), entry) == all.end()) all.push_back(entry);
  }
  return WriteRecord(top, all);
}

bool CompleteDeferredWork(const WriteFolder& top) {
  const std::vector<std::wstring> entries = ReadRecord(top);
  if (entries.empty()) return true;
  std::vector<std::wstring> left;
  for (const std::wstring& entry : entries) {
    if (!CompleteRecorded(top, entry)) left.push_back(entry);
  }
  if (left.size() != entries.size()) WriteRecord(top, left);
  return left.empty();
}

void SetDeferredWorkWriteSeamForTest(DeferredWorkWriteSeam seam) { g_writeSeam = seam; }

}  // namespace base
