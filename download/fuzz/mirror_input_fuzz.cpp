// Feeds arbitrary bytes to the mirror download's parsers of outside input:
// the resume log (an accepted log must tile the file and survive a round
// trip through the serialiser), the ftp reply reader (fed in two pieces),
// PASV and SIZE answers, and the ftp URL split.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ftp_reply.h"
#include "ftp_url.h"
#include "resume_log.h"

namespace {

// Aborts on a broken invariant, so the fuzzer reports the input as a crash.
void Require(bool condition) {
  if (!condition) std::abort();
}

// A refused log must leave no records; an accepted one must keep every record inside size with
// done within length, and the lengths must sum to size.
void CheckLog(const std::string& bytes, int64_t size) {
  std::vector<down::LogRecord> records;
  if (down::ParseLog(bytes, size, &records) != down::LogCheck::kOk) {
    Require(records.empty());
    return;
  }
  int64_t total = 0;
  for (const down::LogRecord& r : records) {
    Require(r.length > 0 && r.done >= 0 && r.done <= r.length && r.start >= 0 && r.start + r.length <= size);
    total += r.length;
  }
  Require(total == size);
  // Serialises a copy so records stays as parsed; the output must parse back to the same number of
  // records.
  std::vector<down::LogRecord> again = records;
  std::vector<down::LogRecord> reparsed;
  Require(down::ParseLog(down::SerialiseLog(&again), size, &reparsed) == down::LogCheck::kOk);
  Require(reparsed.size() == records.size());
}

// Splits the input at cut so that replies broken across two Feed calls are exercised.
void CheckReplies(const std::string& bytes, size_t cut) {
  down::FtpReplyReader reader;
  reader.Feed(bytes.data(), cut);
  down::FtpReply reply;
  while (reader.Next(&reply) == down::ReplyRead::kReady) Require(reply.code >= 0 && reply.code <= 999);
  reader.Feed(bytes.data() + cut, bytes.size() - cut);
  for (down::ReplyRead read; (read = reader.Next(&reply)) == down::ReplyRead::kReady;) {
    int port = 0;
    if (down::ParsePasvPort(reply.text, &port)) Require(port > 1023 && port <= 65535);
    int64_t size = 0;
    if (down::ParseFtpSize(reply.text, &size)) Require(size >= 0);
  }
}

void CheckUrl(const std::string& text) {
  char host[down::kHostMax];
  char path[down::kPathMax];
  char user[down::kFtpCredentialMax];
  char password[down::kFtpCredentialMax];
  int port = 0;
  const std::string url = "ftp://" + text;
  // Only URLs that split are checked further.
  if (down::SplitUrl(url.c_str(), host, &port, path, user, password) != 0) return;
  Require(path[0] == '/' && host[0] != '\0' && port >= 1 && port <= 65535);
  // Every byte of an accepted URL, prefix included, must be printable: no control byte and no DEL.
  for (const char* p = url.c_str(); *p; ++p) Require(static_cast<unsigned char>(*p) >= 0x20 && *p != 0x7f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte picks the check and its parameter; the remaining bytes are the input.
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      // For example, a first byte of 3 picks this case with a size of 3001; 255 gives 255001.
      CheckLog(bytes, 1 + static_cast<int64_t>(data[0]) * 1000);
      break;
    case 1:
      // The cut is data[0] % (size + 1), so it always lies between 0 and the input's length.
      CheckReplies(bytes, bytes.empty() ? 0 : data[0] % (bytes.size() + 1));
      break;
    default:
      // The copy ends at the first zero byte, as SplitUrl reads a C string.
      CheckUrl(std::string(bytes.c_str()));
      break;
  }
  return 0;
}
