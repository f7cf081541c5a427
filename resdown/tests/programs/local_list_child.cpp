// Rewrites the local list in a loop, alternating between two lists, for the
// test that kills it mid-write. Arguments: <root folder> <event name>.
// The event is set once a few rewrites have been done.
#include <windows.h>

#include <string>

#include "list_files.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string root = argv[1];
  HANDLE started = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[2]);
  if (started == nullptr) return 2;
  resdown::FileList lists[2];
  for (int which = 0; which < 2; ++which) {
    for (int i = 0; i < 2000; ++i) {
      resdown::FileListRecord record;
      record.name = (which == 0 ? "old" : "new") + std::to_string(i) + ".pak";
      record.bracketText = std::string(40, which == 0 ? 'o' : 'n');
      record.id = i;
      lists[which].push_back(record);
    }
  }
  std::unordered_set<std::string> deleted;
  for (unsigned round = 0;; ++round) {
    resdown::WriteLocalList(root, lists[round % 2], &deleted);
    if (round == 4) SetEvent(started);
  }
}
