// The mirror download's resume log (<output>.dat) as bytes: the serialiser and
// the checking loader. Platform-free, so the loader can be fuzzed natively.
//
// Layout, little-endian, packed:
//   int32 byte count (the log's length - 4), int32 record count, then the
//   records back to back:
//   int32 state (-1), int32 protocol (1 http, 2 ftp), int32 file number,
//   int32 part number, int32 offset of the record from the log's start,
//   int64 start, int64 length, int64 done, four NUL-terminated texts (host,
//   path, user, password), int32 port, int32 block size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace down {

constexpr size_t kResumeLogMax = 1024 * 1024;  // largest log the loader reads
constexpr size_t kLogHeaderSize = 8;           // byte count + record count
constexpr size_t kLogRecordFixedSize = 56;     // a record without its four texts
constexpr int32_t kLogRecordState = -1;

struct LogRecord {
  int32_t protocol = 0;
  int32_t fileNumber = 0;
  int32_t partNumber = 0;
  int32_t offset = 0;  // from the log's start; set by SerialiseLog
  int64_t start = 0;
  int64_t length = 0;
  int64_t done = 0;
  std::string host;
  std::string path;
  std::string user;
  std::string password;  // never written: the serialiser stores it empty
  int32_t port = 0;
  int32_t blockSize = 0;
};

// One record's bytes (password field empty).
std::string SerialiseRecord(const LogRecord& record);
// The whole log; sets each record's offset to where it lies (the first at 8).
std::string SerialiseLog(std::vector<LogRecord>* records);

enum class LogCheck {
  kOk,
  kBadLength,    // byte count is not the file's length - 4, or the log is too large
  kNoRecords,    // record count below 1
  kBadRecord,    // a record not at its stated offset, of another state or protocol, texts running out
  kBadProgress,  // done outside 0..length
  kBadTiling,    // the parts do not cover [0, size) exactly once
  kTrailing,     // bytes behind the last record
};

// Parses and checks a whole log file's bytes against the size of this call's
// file. On kOk, *records holds the parts in log order.
LogCheck ParseLog(const std::string& bytes, int64_t size, std::vector<LogRecord>* records);

}  // namespace down
