// What the category, core and control tests share: a log that keeps its
// lines, and a root folder with category, detail and hash bin files.
#pragma once

#include <windows.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "NetResLog.h"
#include "base/text.h"
#include "temp_folder.h"

namespace netres_test {

class RecordingLog final : public INetResLog {
 public:
  void LogMsg(const char* line) override {
    std::lock_guard<std::mutex> hold(mutex_);
    lines_.push_back(line);
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> hold(mutex_);
    return lines_;
  }
  void Clear() {
    std::lock_guard<std::mutex> hold(mutex_);
    lines_.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// A hash bin file: the count, then the ids, little-endian.
inline std::string HashBin(uint32_t count, const std::vector<uint32_t>& ids) {
  std::string bytes;
  auto put = [&bytes](uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  put(count);
  for (uint32_t id : ids) put(id);
  return bytes;
}

// A game root below a temp folder (so that "..\\x" names a real file outside it).
class GameRoot {
 public:
  GameRoot() { CreateDirectoryW(temp_.Wide(L"game").c_str(), nullptr); }
  std::string Path() const { return temp_.Narrow("game"); }
  std::string Outside(const std::string& name) const { return temp_.Narrow(name); }
  // Writes root\relative (a relative path of "\\"-separated parts; folders made).
  void Write(const std::string& relative, const std::string& bytes) const { WriteAt(Path() + "\\" + relative, bytes); }
  void WriteOutside(const std::string& name, const std::string& bytes) const { WriteAt(Outside(name), bytes); }

 private:
  static void WriteAt(const std::string& path, const std::string& bytes) {
    for (size_t at = path.find('\\', 3); at != std::string::npos; at = path.find('\\', at + 1)) {
      CreateDirectoryA(path.substr(0, at).c_str(), nullptr);
    }
    testfs::WriteWholeFile(base::NarrowToWide(path, CP_ACP), bytes);
  }
  testfs::TempFolder temp_;
};

}  // namespace netres_test
