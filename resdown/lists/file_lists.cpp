/*
 * Turns list text into FileListRecords and back into local list lines, and merges, compares and
 * sorts those lists. ParseFileList sends each line from a LineSplitter through the resource-list
 * grammar, and RecordFromTexts checks each package line's numbers and name. KeepNewestOfEachName
 * and DiffFileLists look names up in hash maps and then compact their vectors in place, so both
 * stay linear. The string_view keys in DiffFileLists point into local's names, so local is changed
 * only after the last look-up.
 */
#include "file_lists.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <unordered_map>

#include "base/names.h"
#include "checklist/check_list_parser.h"

namespace resdown {

namespace {

// One package line's texts as a record; false when the line is skipped or,
// with *tooLong set, over a limit.
bool RecordFromTexts(const checklist::LineTexts& texts, checklist::LeadByteTest leadByte, FileListRecord* out,
                     bool* tooLong) {
  bool sizeInRange = false, sizeTooLong = false;
  bool idInRange = false, idTooLong = false;
  // fields[1] holds the size, fields[3] the id and fields[2] the hash. A number too long to read
  // marks the whole line as too long, while an id out of range, a negative id or an unsafe name
  // only drops the line.
  const int32_t size = checklist::ParseDecimalField(texts.fields[1], &sizeInRange, &sizeTooLong);
  const int32_t id = checklist::ParseDecimalField(texts.fields[3], &idInRange, &idTooLong);
  *tooLong = sizeTooLong || idTooLong;
  if (*tooLong) return false;
  if (!checklist::IsSafeSingleName(texts.name, leadByte) || !idInRange || id < 0) return false;
  out->folder.assign(texts.directory);
  out->name.assign(texts.name);
  out->bracketText.assign(texts.fields[0]);
  out->size = size;
  out->checksum = checklist::ParseHash(texts.fields[2]);
  out->id = id;
  out->spare.clear();
  return true;
}

}  // namespace

bool ParseFileList(std::string_view text, OverlongLine overlong, FileList& list, checklist::LeadByteTest leadByte) {
  checklist::LineGrammar grammar(checklist::kResourceListRules, leadByte);
  checklist::LineSplitter splitter;
  // Returning false stops the splitter. A line counts as too long when the splitter flags it, when
  // the grammar returns kTooLong, or when RecordFromTexts finds an overlong number. kSkipLine
  // drops that line and goes on, and kRefuseList stops the parse with a false result.
  auto onLine = [&](std::string_view line, bool tooLong) {
    checklist::LineTexts texts;
    if (!tooLong) {
      const checklist::LineKind kind = grammar.Split(line, &texts);
      tooLong = kind == checklist::LineKind::kTooLong;
      if (kind == checklist::LineKind::kFile) {
        FileListRecord record;
        if (RecordFromTexts(texts, leadByte, &record, &tooLong)) list.push_back(std::move(record));
      }
    }
    return !tooLong || overlong == OverlongLine::kSkipLine;
  };
  // Finish runs only when Push did not stop.
  return splitter.Push(text, onLine) && splitter.Finish(onLine);
}

std::string FormatLocalListLine(const FileListRecord& record) {
  // 96 bytes is more than the longest output: 20 digits of int64, 8 hex digits, 11 characters of
  // int32 and the brackets come to about 47. Example: name "p.pak", bracket "x", size 1024,
  // checksum 0xab, id 7 give "p.pak[x][1024][0xab][7]\r\n".
  char numbers[96];
  std::snprintf(numbers, sizeof numbers, "][%" PRId64 "][0x%" PRIx32 "][%" PRId32 "]\r\n", record.size,
                record.checksum, record.id);
  return record.name + "[" + record.bracketText + numbers;
}

void KeepNewestOfEachName(FileList& list) {
  std::unordered_map<std::string, size_t> slotOf;  // name -> index of its kept record
  size_t kept = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    // For A(id 2), B(1), A(5): A goes to slot 0, B to slot 1, and the second A replaces slot 0
    // because 5 > 2, leaving [A5, B1]. An equal id does not replace, so the first record of that
    // id stays.
    auto [slot, fresh] = slotOf.emplace(list[i].name, kept);
    if (fresh) {
      if (kept != i) list[kept] = std::move(list[i]);
      ++kept;
    } else if (list[i].id > list[slot->second].id) {
      list[slot->second] = std::move(list[i]);
    }
  }
  list.resize(kept);
}

void DiffFileLists(const FileList& server, FileList& local, FileList& diff) {
  if (local.empty()) {
    // With no local records, every server record is fetched.
    diff.insert(diff.end(), server.begin(), server.end());
    return;
  }
  // Positions of each name in the local list, in list order; a removed
  // record is skipped, so the next one of the name is found next time.
  std::unordered_map<std::string_view, std::vector<size_t>> positions;
  positions.reserve(local.size());
  for (size_t i = 0; i < local.size(); ++i) positions[local[i].name].push_back(i);
  std::unordered_map<std::string_view, size_t> nextOf;
  std::vector<bool> removed(local.size(), false);

  for (const FileListRecord& record : server) {
    auto found = positions.find(record.name);
    if (found == positions.end()) {
      diff.push_back(record);
      continue;
    }
    // next moves only past removed records. A server record of the same name that is not fetched
    // is therefore compared with the same local record again.
    size_t& next = nextOf[found->first];
    while (next < found->second.size() && removed[found->second[next]]) ++next;
    if (next == found->second.size()) {
      diff.push_back(record);
      continue;
    }
    const FileListRecord& current = local[found->second[next]];
    // Fetch when the local copy is older, or has the same id but a different checksum. Example:
    // local id 3 with checksum 1 against server id 3 with checksum 2 is fetched, and the local
    // record is removed.
    if (current.id < record.id || (current.id == record.id && current.checksum != record.checksum)) {
      diff.push_back(record);
      removed[found->second[next]] = true;
    }
  }
  // Compacts the records that were not removed, keeping their order.
  size_t kept = 0;
  for (size_t i = 0; i < local.size(); ++i) {
    if (removed[i]) continue;
    if (kept != i) local[kept] = std::move(local[i]);
    ++kept;
  }
  local.resize(kept);
}

void SortLocalList(FileList& local) {
  // std::sort is not stable, so records with equal ids may end up in any order, here and in
  // SortDifferenceList.
  std::sort(local.begin(), local.end(), [](const FileListRecord& a, const FileListRecord& b) { return a.id > b.id; });
}

void SortDifferenceList(FileList& diff) {
  std::sort(diff.begin(), diff.end(), [](const FileListRecord& a, const FileListRecord& b) { return a.id < b.id; });
}

const FileListRecord* FindByName(const FileList& list, const std::string& name) {
  for (const FileListRecord& record : list) {
    if (record.name == name) return &record;
  }
  return nullptr;
}

// Id 12 and name "a.pak" give "12-a.pak", the same form that DownloadProgressContext strips back
// to the name.
std::string PackageFileName(const FileListRecord& record) { return std::to_string(record.id) + "-" + record.name; }

}  // namespace resdown
