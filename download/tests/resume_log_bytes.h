// Resume-log bytes written field by field, independently of the library's
// serialiser, for the tests of its loader.
#pragma once

#include <cstdint>
#include <string>

namespace logtest {

// A log written field by field, independently of the serialiser.
class LogBytes {
 public:
  LogBytes& I32(int32_t v) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xff));
    return *this;
  }
  LogBytes& I64(int64_t v) {
    for (int i = 0; i < 8; ++i) bytes_.push_back(static_cast<char>((static_cast<uint64_t>(v) >> (8 * i)) & 0xff));
    return *this;
  }
  LogBytes& Text(const std::string& t) {
    bytes_ += t;
    bytes_.push_back('\0');
    return *this;
  }
  // One record at the current end (its offset field is where it starts).
  LogBytes& Record(int32_t state, int32_t protocol, int64_t start, int64_t length, int64_t done,
                   const std::string& host = "127.0.0.1", const std::string& password = "",
                   int32_t offsetDelta = 0, int32_t port = 80, const std::string& path = "/f.bin") {
    const int32_t offset = static_cast<int32_t>(bytes_.size()) + offsetDelta;
    I32(state).I32(protocol).I32(1).I32(7).I32(offset).I64(start).I64(length).I64(done);
    return Text(host).Text(path).Text("").Text(password).I32(port).I32(204800);
  }
  // Header with the true byte count (or one off by delta) and count records.
  std::string Finish(int32_t count, int32_t byteCountDelta = 0) const {
    std::string out = bytes_;
    const int32_t byteCount = static_cast<int32_t>(out.size() - 4) + byteCountDelta;
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((static_cast<uint32_t>(byteCount) >> (8 * i)) & 0xff);
    for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<char>((static_cast<uint32_t>(count) >> (8 * i)) & 0xff);
    return out;
  }
  LogBytes() : bytes_(8, '\0') {}

 private:
  std::string bytes_;
};

}  // namespace logtest
