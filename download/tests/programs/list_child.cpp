// Runs one list download (or, with "mirror", one mirror download) and exits
// with its result: the process that the kill tests terminate at random points.
//   down_list_child <url list, "|" for each "\r\n"> <folder> [mirror [<text>]]
// With a text, the process kills itself at the first trace line holding it:
// a kill at an exact point of the job.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "download/policy.h"
#include "download/test_settings.h"
#include "download/trace.h"
#include "entry_core.h"
#include "time_factor.h"

namespace {

const char* g_killText = nullptr;

void KillOnText(const char* line) {
  if (std::strstr(line, g_killText)) TerminateProcess(GetCurrentProcess(), 9);
}

}  // namespace

int main(int argc, char** argv) {
  const bool mirror = (argc == 4 || argc == 5) && std::string(argv[3]) == "mirror";
  if (argc != 3 && !mirror) {
    std::fprintf(stderr, "usage: down_list_child <urls with | for CRLF> <folder> [mirror [<kill text>]]\n");
    return 100;
  }
  if (argc == 5) {
    g_killText = argv[4];
    down::SetTraceSink(&KillOnText);
  }
  down::TestSettings& s = down::MutableTestSettings();
  down::UseFastListSettings(s, testtime::Factor());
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
