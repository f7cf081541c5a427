// The download context: which item a progress report of the download reaches.
#include <gtest/gtest.h>

#include "fake_client.h"
#include "progress_context.h"

namespace {

using resdown_test::EventRecord;
using resdown_test::RecordingItem;

TEST(DownloadContext, ReportsReachTheItemOfTheLocalName) {
  struct Case {
    const char* localName;
    uint64_t done;
    uint64_t total;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {"12-pack.7z", 5, 10, {"progress q1 pack.7z 5/10"}},  // id, hyphen, name
      {"pack.7z", 1, 2, {"progress q1 pack.7z 1/2"}},       // no hyphen: the whole name
      {"-pack.7z", 1, 2, {}},                               // a leading hyphen stays in the key
      {"12-other.7z", 1, 2, {}},
      {"", 1, 2, {}},
      {"12-pack.7z", 0x100000005ull, 0x200000010ull, {"progress q1 pack.7z 5/16"}},  // cut to 32 bits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.localName);
    EventRecord record;
    RecordingItem item(record, "pack.7z");
    CDataQueue* q = reinterpret_cast<CDataQueue*>(&record);  // only passed back
    record.NameQueue(q, "q1");
    DownloadProgressContext context(q, &item, "pack.7z");
    context.ReportDownloadProgress(c.localName, c.done, c.total);
    EXPECT_EQ(record.Events(), c.events);
  }
}

}  // namespace
