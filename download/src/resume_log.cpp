/*
 * Writes and reads the resume log in its fixed little-endian layout. SerialiseLog appends each
 * record with the Put helpers and then writes the leading byte count once the total length is
 * known. Reading goes through Reader, whose field reads fail rather than run past the bytes.
 * ParseRecord checks one record, and ParseLog checks the header, every record and any trailing
 * bytes, then checks that the parts tile the file.
 */
#include "resume_log.h"

#include <algorithm>
#include <cstring>

namespace down {

namespace {

// The lowest byte comes first, so 0x01020304 is written as 04 03 02 01 and -1 as ff ff ff ff.
void PutInt32(std::string* out, int32_t value) {
  const uint32_t v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

void PutInt64(std::string* out, int64_t value) {
  const uint64_t v = static_cast<uint64_t>(value);
  for (int i = 0; i < 8; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

void PutText(std::string* out, const std::string& text) {
  // A text never carries a NUL of its own: it ends at the first one.
  out->append(text.c_str());
  out->push_back('\0');
}

// Overwrites four bytes that already exist at at; SerialiseLog uses it to fill in the byte count.
void SetInt32At(std::string* out, size_t at, int32_t value) {
  const uint32_t v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) (*out)[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

// Reads fields from a byte range; every read is bounds-checked.
class Reader {
 public:
  Reader(const std::string& bytes, size_t at) : bytes_(bytes), at_(at) {}
  size_t at() const { return at_; }
  bool Int32(int32_t* value) {
    uint64_t v = 0;
    if (!Raw(4, &v)) return false;
    *value = static_cast<int32_t>(static_cast<uint32_t>(v));
    return true;
  }
  bool Int64(int64_t* value) {
    uint64_t v = 0;
    if (!Raw(8, &v)) return false;
    *value = static_cast<int64_t>(v);
    return true;
  }
  bool Text(std::string* text) {
    if (at_ >= bytes_.size()) return false;
    // A text must end with a NUL inside the range; a text that runs to the end fails.
    const void* end = std::memchr(bytes_.data() + at_, '\0', bytes_.size() - at_);
    if (!end) return false;
    const size_t length = static_cast<size_t>(static_cast<const char*>(end) - (bytes_.data() + at_));
    text->assign(bytes_.data() + at_, length);
    at_ += length + 1;
    return true;
  }

 private:
  // When at_ is past the end, size minus at_ wraps around, so the second test catches that case.
  // The bytes are folded from the highest index down, so 04 03 02 01 reads as 0x01020304.
  bool Raw(size_t count, uint64_t* value) {
    if (bytes_.size() - at_ < count || at_ > bytes_.size()) return false;
    uint64_t v = 0;
    for (size_t i = count; i-- > 0;) v = (v << 8) | static_cast<unsigned char>(bytes_[at_ + i]);
    at_ += count;
    *value = v;
    return true;
  }

  const std::string& bytes_;
  size_t at_;
};

LogCheck ParseRecord(Reader* reader, LogRecord* record) {
  // Kept so that the stored offset can be required to match exactly where this record begins.
  const size_t recordAt = reader->at();
  int32_t state = 0;
  if (!reader->Int32(&state) || !reader->Int32(&record->protocol) || !reader->Int32(&record->fileNumber) ||
      !reader->Int32(&record->partNumber) || !reader->Int32(&record->offset)) {
    return LogCheck::kBadRecord;
  }
  if (state != kLogRecordState || (record->protocol != 1 && record->protocol != 2) || record->offset < 0 ||
      static_cast<size_t>(record->offset) != recordAt) {
    return LogCheck::kBadRecord;
  }
  if (!reader->Int64(&record->start) || !reader->Int64(&record->length) || !reader->Int64(&record->done) ||
      !reader->Text(&record->host) || !reader->Text(&record->path) || !reader->Text(&record->user) ||
      !reader->Text(&record->password) || !reader->Int32(&record->port) || !reader->Int32(&record->blockSize)) {
    return LogCheck::kBadRecord;
  }
  if (record->length < 0 || record->done < 0 || record->done > record->length) return LogCheck::kBadProgress;
  return LogCheck::kOk;
}

// The parts cover [0, size) without a gap or an overlap.
bool TileTheFile(std::vector<LogRecord> records, int64_t size) {
  // The records arrive by value, so the sort reorders a copy and the caller keeps the log order.
  std::sort(records.begin(), records.end(),
            [](const LogRecord& a, const LogRecord& b) { return a.start < b.start; });
  int64_t next = 0;
  for (const LogRecord& r : records) {
    // Testing length against size minus start avoids overflowing start plus length. For size 100,
    // parts 0+60 and 60+40 leave next at 100 and pass, while a gap or an overlap fails the start
    // test.
    if (r.start != next || r.length <= 0 || r.length > size - r.start) return false;
    next = r.start + r.length;
  }
  return next == size;
}

}  // namespace

std::string SerialiseRecord(const LogRecord& record) {
  std::string out;
  // The password is always written empty, so it adds nothing to the reserve.
  out.reserve(kLogRecordFixedSize + record.host.size() + record.path.size() + record.user.size());
  PutInt32(&out, kLogRecordState);
  PutInt32(&out, record.protocol);
  PutInt32(&out, record.fileNumber);
  PutInt32(&out, record.partNumber);
  PutInt32(&out, record.offset);
  PutInt64(&out, record.start);
  PutInt64(&out, record.length);
  PutInt64(&out, record.done);
  PutText(&out, record.host);
  PutText(&out, record.path);
  PutText(&out, record.user);
  PutText(&out, std::string());  // the password stays in the caller's URL list, never on disk
  PutInt32(&out, record.port);
  PutInt32(&out, record.blockSize);
  return out;
}

std::string SerialiseLog(std::vector<LogRecord>* records) {
  std::string out;
  PutInt32(&out, 0);  // byte count, set below
  PutInt32(&out, static_cast<int32_t>(records->size()));
  for (LogRecord& record : *records) {
    // Each offset is the output's length before the record is appended, so the first record sits
    // at 8, right after the header.
    record.offset = static_cast<int32_t>(out.size());
    out += SerialiseRecord(record);
  }
  SetInt32At(&out, 0, static_cast<int32_t>(out.size() - 4));
  return out;
}

LogCheck ParseLog(const std::string& bytes, int64_t size, std::vector<LogRecord>* records) {
  records->clear();
  if (bytes.size() < kLogHeaderSize || bytes.size() > kResumeLogMax) return LogCheck::kBadLength;
  Reader reader(bytes, 0);
  int32_t byteCount = 0;
  int32_t count = 0;
  // These reads cannot fail, because the length test above ensures that the eight header bytes
  // exist.
  reader.Int32(&byteCount);
  reader.Int32(&count);
  if (byteCount < 0 || static_cast<size_t>(byteCount) != bytes.size() - 4) return LogCheck::kBadLength;
  if (count < 1) return LogCheck::kNoRecords;
  // Every record takes at least its fixed part: a count beyond that cannot be true.
  if (static_cast<size_t>(count) > (bytes.size() - kLogHeaderSize) / kLogRecordFixedSize) return LogCheck::kBadRecord;
  // The count is bounded first, so this allocation stays proportional to the input: a 120-byte log
  // allows at most (120-8)/56 = 2 records.
  std::vector<LogRecord> parsed(static_cast<size_t>(count));
  for (LogRecord& record : parsed) {
    const LogCheck check = ParseRecord(&reader, &record);
    if (check != LogCheck::kOk) return check;
  }
  if (reader.at() != bytes.size()) return LogCheck::kTrailing;
  // A zero or negative file size can never be tiled, so it is refused before the walk.
  if (size <= 0 || !TileTheFile(parsed, size)) return LogCheck::kBadTiling;
  *records = std::move(parsed);
  return LogCheck::kOk;
}

}  // namespace down
