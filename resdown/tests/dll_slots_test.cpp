// osprel.dll as the game client sees it: the export by name and by ordinal,
// the configuration, every slot with null and foreign handles, the lock slots,
// and what the library's unload puts back.
#include <windows.h>

#include <gtest/gtest.h>

#include <future>
#include <string>

#include "IQ7NetRes.h"
#include "fake_client.h"
#include "base/text.h"
#include "temp_folder.h"
#include "time_factor.h"

namespace {

using resdown_test::EventRecord;
using resdown_test::RecordingCategoryListener;
using resdown_test::RecordingItem;

class OsprelLibrary {
 public:
  OsprelLibrary() : module_(LoadLibraryA(OSPREL_DLL)) {}
  ~OsprelLibrary() {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  HMODULE get() const { return module_; }
  CreateNetResDownFn Export(const char* nameOrOrdinal) const {
    return reinterpret_cast<CreateNetResDownFn>(reinterpret_cast<void*>(GetProcAddress(module_, nameOrOrdinal)));
  }

 private:
  HMODULE module_;
};

// A root folder with the given ini files (relative name -> content).
void WriteIni(const testfs::TempFolder& root, const std::string& name, const std::string& content) {
  CreateDirectoryW(root.Wide(L"ini").c_str(), nullptr);
  ASSERT_TRUE(testfs::WriteWholeFile(root.Wide(base::NarrowToWide("ini\\" + name, CP_ACP)), content));
}

const char kFullConfig[] =
    "[config]\r\nCheckDatUrl=http://127.0.0.1/check\r\nCdnDownDatUrl=http://127.0.0.1/cdn\r\n"
    "DownDatUrl=http://127.0.0.1/down\r\ntype=1\r\n";

TEST(OsprelDll, CreateNetResDownByNameAndOrdinal) {
  OsprelLibrary library;
  ASSERT_NE(library.get(), nullptr);
  CreateNetResDownFn byName = library.Export("CreateNetResDown");
  ASSERT_NE(byName, nullptr);
  EXPECT_EQ(library.Export(MAKEINTRESOURCEA(1)), byName);
  IQ7NetResDown* net = byName();
  ASSERT_NE(net, nullptr);
  net->Uninit();
}

struct ConfigCase {
  const char* label;
  const char* testIni;  // null: no ini\AutoCheckQ7Test.ini
  const char* ini;      // null: no ini\AutoCheckQ7.ini
  bool result;
};

TEST(OsprelDll, InitReadsTheConfiguration) {
  const ConfigCase cases[] = {
      {"all four keys", nullptr, kFullConfig, true},
      {"no file", nullptr, nullptr, false},
      {"no CheckDatUrl", nullptr, "[config]\r\nCdnDownDatUrl=c\r\nDownDatUrl=d\r\ntype=1\r\n", false},
      {"no CdnDownDatUrl", nullptr, "[config]\r\nCheckDatUrl=a\r\nDownDatUrl=d\r\ntype=1\r\n", false},
      {"no DownDatUrl", nullptr, "[config]\r\nCheckDatUrl=a\r\nCdnDownDatUrl=c\r\ntype=1\r\n", false},
      {"no type", nullptr, "[config]\r\nCheckDatUrl=a\r\nCdnDownDatUrl=c\r\nDownDatUrl=d\r\n", false},
      {"empty type", nullptr, "[config]\r\nCheckDatUrl=a\r\nCdnDownDatUrl=c\r\nDownDatUrl=d\r\ntype=\r\n", false},
      {"test file preferred (complete)", kFullConfig, "[config]\r\n", true},
      {"test file preferred (incomplete)", "[config]\r\nCheckDatUrl=a\r\n", kFullConfig, false},
  };
  for (const ConfigCase& c : cases) {
    SCOPED_TRACE(c.label);
    testfs::TempFolder root;
    if (c.testIni) WriteIni(root, "AutoCheckQ7Test.ini", c.testIni);
    if (c.ini) WriteIni(root, "AutoCheckQ7.ini", c.ini);
    OsprelLibrary library;
    IQ7NetResDown* net = library.Export("CreateNetResDown")();
    EXPECT_EQ(net->Init(root.Narrow().c_str(), nullptr), c.result);
    // Usable either way.
    EventRecord record;
    RecordingCategoryListener listener(record);
    EXPECT_NE(net->AddCategory("server", 5, &listener), nullptr);
    net->Uninit();
  }
}

// Runs fn on another thread; false when it did not finish within 2 s (times
// the suite's time factor): blocked on a lock.
template <typename Fn>
bool FinishesOnAnotherThread(Fn fn) {
  auto done = std::async(std::launch::async, fn);
  return done.wait_for(std::chrono::milliseconds(testtime::Scaled(2000))) == std::future_status::ready;
}

// The library's object, initialised on a root folder with a full configuration.
class ConfiguredObject : public ::testing::Test {
 protected:
  void SetUp() override {
    net = library.Export("CreateNetResDown")();
    EXPECT_FALSE(net->Init(nullptr, nullptr));
    WriteIni(root, "AutoCheckQ7.ini", kFullConfig);
    ASSERT_TRUE(net->Init(root.Narrow().c_str(), nullptr));
  }
  void TearDown() override { net->Uninit(); }

  OsprelLibrary library;
  testfs::TempFolder root;
  IQ7NetResDown* net = nullptr;
  EventRecord record;
  RecordingCategoryListener listener{record};
};

TEST_F(ConfiguredObject, NullAndForeignHandlesAreNothingToDo) {
  RecordingItem item(record, "a");
  // A handle osprel never gave out: a valid address of something else.
  CDataQueue* foreign = reinterpret_cast<CDataQueue*>(&item);
  for (CDataQueue* handle : {static_cast<CDataQueue*>(nullptr), foreign}) {
    SCOPED_TRACE(handle ? "foreign" : "null");
    net->PrioritizeCategory(handle);
    net->ClearCategory(handle);
    ASSERT_TRUE(net->LockPushBuffer());
    net->PushReq(handle, &item);
    net->UnLockPushBuffer();
    EXPECT_EQ(net->PopReq(handle), nullptr);
  }
  CDataQueue* q = net->AddCategory("server", 5, &listener);
  ASSERT_NE(q, nullptr);
  net->PushReq(q, nullptr);

  struct AddCase {
    const char* label;
    const char* name;
    int id;
    bool accepted;
  };
  const std::string name63(63, 'n'), name64(64, 'n');
  const AddCase adds[] = {{"id 0", "server", 0, false},     {"id -1", "server", -1, false},
                          {"null name", nullptr, 5, false}, {"64 characters", name64.c_str(), 5, false},
                          {"63 characters", name63.c_str(), 5, true}};
  for (const AddCase& add : adds) {
    SCOPED_TRACE(add.label);
    EXPECT_EQ(net->AddCategory(add.name, add.id, &listener) != nullptr, add.accepted);
  }
  net->Uninit();  // waits for the check-list threads of the unlocks
  EXPECT_TRUE(record.Events().empty());  // no item or listener was touched
}

TEST(OsprelDll, LockPopBufferRightAfterInitHoldsNothing) {
  OsprelLibrary library;
  IQ7NetResDown* net = library.Export("CreateNetResDown")();
  testfs::TempFolder root;
  ASSERT_FALSE(net->Init(root.Narrow().c_str(), nullptr));  // no configuration: still usable
  EXPECT_FALSE(net->LockPopBuffer());
  // The buffer lock is free for another thread.
  EXPECT_TRUE(FinishesOnAnotherThread([net] {
    if (net->LockPushBuffer()) {
      net->PushReq(nullptr, nullptr);
      net->UnLockPushBuffer();
    }
  }));
  net->Uninit();
  // After Uninit the lock slots refuse and nothing else happens.
  EXPECT_FALSE(net->LockPushBuffer());
  EXPECT_FALSE(net->LockPopBuffer());
  EXPECT_EQ(net->AddCategory("server", 5, nullptr), nullptr);
}

TEST_F(ConfiguredObject, RunDownloadsNowPausesHalfASecondAfterEachCategory) {
  RecordingItem item(record, "a");
  CDataQueue* q1 = net->AddCategory("one", 1, &listener);
  record.NameQueue(q1, "q1");
  net->AddCategory("two", 2, &listener);
  net->PushReq(q1, &item);
  const ULONGLONG start = GetTickCount64();
  EXPECT_TRUE(net->RunDownloadsNow(0));
  EXPECT_GE(GetTickCount64() - start, 1000u);
  // The library has no server list yet: not found.
  EXPECT_EQ(record.Events(), (std::vector<std::string>{"batch q1", "end q1 a 1", "result a 1"}));
}

// Member functions are called with the object in ecx on i686 (thiscall).
#if defined(_WIN64)
#define SLOT_CALL
#else
#define SLOT_CALL __attribute__((thiscall))
#endif

// The slots sit where a client compiled elsewhere looks for them: call them
// through the raw table of the object.
TEST(OsprelDll, SlotsByPosition) {
  OsprelLibrary library;
  IQ7NetResDown* net = library.Export("CreateNetResDown")();
  testfs::TempFolder root;
  WriteIni(root, "AutoCheckQ7.ini", kFullConfig);
  void** table = *reinterpret_cast<void***>(net);
  using InitSlot = bool(SLOT_CALL*)(IQ7NetResDown*, const char*, IQ7NetResListener*);
  using AddSlot = CDataQueue*(SLOT_CALL*)(IQ7NetResDown*, const char*, int, IQ7NetResCategoryListener*);
  using LockSlot = bool(SLOT_CALL*)(IQ7NetResDown*);
  using PopSlot = IQ7NetResReqItem*(SLOT_CALL*)(IQ7NetResDown*, CDataQueue*);
  EXPECT_TRUE(reinterpret_cast<InitSlot>(table[0])(net, root.Narrow().c_str(), nullptr));
  CDataQueue* q = reinterpret_cast<AddSlot>(table[4])(net, "server", 5, nullptr);
  ASSERT_NE(q, nullptr);
  ASSERT_TRUE(reinterpret_cast<LockSlot>(table[7])(net));  // LockPushBuffer
  net->UnLockPushBuffer();
  EXPECT_EQ(reinterpret_cast<PopSlot>(table[12])(net, nullptr), nullptr);
  net->Uninit();
}

LONG WINAPI SentinelFilter(EXCEPTION_POINTERS*) { return EXCEPTION_CONTINUE_SEARCH; }

TEST(OsprelDll, UnloadPutsBackTheReplacedCrashFilter) {
  LPTOP_LEVEL_EXCEPTION_FILTER before = SetUnhandledExceptionFilter(SentinelFilter);
  {
    OsprelLibrary library;
    IQ7NetResDown* net = library.Export("CreateNetResDown")();
    testfs::TempFolder root;
    net->Init(root.Narrow().c_str(), nullptr);
    net->Uninit();
  }
  // The library is gone; its filter must be too.
  LPTOP_LEVEL_EXCEPTION_FILTER installed = SetUnhandledExceptionFilter(before);
  EXPECT_EQ(installed, SentinelFilter);
}

}  // namespace
