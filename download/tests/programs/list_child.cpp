// Runs one list download (or, with "mirror", one mirror download) and exits
// with its result: the process that the kill tests terminate at random points.
//   down_list_child <url list, "|" for each "\r\n"> <folder> [mirror]
#include <windows.h>

#include <cstdio>
#include <string>

#include "download/policy.h"
#include "download/test_settings.h"
#include "entry_core.h"

int main(int argc, char** argv) {
  const bool mirror = argc == 4 && std::string(argv[3]) == "mirror";
  if (argc != 3 && !mirror) {
    std::fprintf(stderr, "usage: down_list_child <urls with | for CRLF> <folder> [mirror]\n");
    return 100;
  }
  down::TestSettings& s = down::MutableTestSettings();
  down::UseFastListSettings(s);
  s.mirrorHttpRestartDelayMs = 20;
  s.takeoverPauseMs = 20;
  std::string list;
  for (const char* c = argv[1]; *c; ++c) {
    if (*c == '|') {
      list += "\r\n";
    } else {
      list += *c;
    }
  }
  const int result = mirror ? down::RunMirrorDownload(list.c_str(), argv[2], nullptr, 1, 500, down::kPlayPolicy)
                            : down::RunListDownload(list.c_str(), argv[2], nullptr, 1, 500, down::kVantoraPolicy);
  return result < 0 ? 200 : result;
}
