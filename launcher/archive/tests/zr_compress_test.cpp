// ZrCompress.dll's handlers called directly: what the engine promises the
// client (class and interface ids, open results, property types, the
// operation results kept apart, the password query).
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "archive_test_support.h"
#include "client_objects.h"

namespace {

class Engine : public ::testing::Test {
 protected:
  Engine() : module_(LoadLibraryW((ziptest::LauncherDir() + L"\\ZrCompress.dll").c_str())) {
    if (module_) {
      create_ = reinterpret_cast<CreateObjectFunc>(reinterpret_cast<void*>(GetProcAddress(module_, "CreateObject")));
    }
  }
  ~Engine() override {
    if (module_) FreeLibrary(module_);
  }

  // The format's handler (7z unless named) opened on the file (the result of
  // Open in *opened).
  zr::Ref<IInArchive> Open(const std::wstring& path, HRESULT* opened, const uint64_t* maxStart = nullptr,
                           const GUID& format = CLSID_Format7z) {
    zr::Ref<IInArchive> handler;
    EXPECT_EQ(create_(&format, &IID_IInArchive, handler.OutVoid()), S_OK);
    auto* stream = new launcher::CInFileStream();
    zr::Ref<launcher::CInFileStream> held(stream);
    EXPECT_TRUE(stream->Open(path));
    zr::Ref<IArchiveOpenCallback> callback(new launcher::CArchiveOpenCallback());
    *opened = handler->Open(stream, maxStart, callback.get());
    return handler;
  }

  HMODULE module_;
  CreateObjectFunc create_ = nullptr;
};

// Records what the engine tells an extract callback; wants no stream.
class RecordingCallback final : public IArchiveExtractCallback, public ICryptoGetTextPassword {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    *out = nullptr;
    if (zr::SameId(iid, IID_ICryptoGetTextPassword)) {
      ++passwordQueries;
      *out = static_cast<ICryptoGetTextPassword*>(this);
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }  // on the stack
  HRESULT STDMETHODCALLTYPE SetTotal(uint64_t value) override {
    total = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetCompleted(const uint64_t*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetStream(uint32_t index, ISequentialOutStream** stream, int32_t) override {
    *stream = makeStream ? makeStream(index) : nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PrepareOperation(int32_t) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetOperationResult(int32_t result) override {
    results.push_back(result);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CryptoGetTextPassword(BSTR* password) override {
    *password = nullptr;
    return E_ABORT;
  }

  // The stream for an item (a new reference), or none.
  std::function<ISequentialOutStream*(uint32_t index)> makeStream;
  ULONG refs = 1;
  int passwordQueries = 0;
  uint64_t total = 0;
  std::vector<int32_t> results;
};

TEST_F(Engine, MakesItsThreeHandlersForIInArchiveOnly) {
  ASSERT_NE(create_, nullptr);
  const GUID unknownClass = {0x23170F69, 0x40C1, 0x278A, {0x10, 0x00, 0x00, 0x01, 0x10, 0x01, 0x00, 0x00}};
  const struct {
    const GUID* clsid;
    const GUID* iid;
    HRESULT expected;
  } cases[] = {
      {&CLSID_Format7z, &IID_IInArchive, S_OK},
      {&CLSID_FormatRar, &IID_IInArchive, S_OK},
      {&CLSID_FormatBZip2, &IID_IInArchive, S_OK},
      {&unknownClass, &IID_IInArchive, CLASS_E_CLASSNOTAVAILABLE},
      {&CLSID_Format7z, &IID_IInStream, E_NOINTERFACE},
      {&CLSID_FormatRar, &IID_IProgress, E_NOINTERFACE},
  };
  for (const auto& c : cases) {
    zr::Ref<IInArchive> handler;
    EXPECT_EQ(create_(c.clsid, c.iid, handler.OutVoid()), c.expected);
    EXPECT_EQ(handler.get() != nullptr, c.expected == S_OK);
  }
}

TEST_F(Engine, OpensA7zArchiveBehindAStubOnly) {
  HRESULT opened = E_FAIL;
  Open(ziptest::Fixture(L"1005.exe"), &opened);
  EXPECT_EQ(opened, S_OK);
  const uint64_t shortSearch = 100000;  // the stub is longer
  Open(ziptest::Fixture(L"1005.exe"), &opened, &shortSearch);
  EXPECT_EQ(opened, S_FALSE);
  Open(ziptest::Fixture(L"zip.zip"), &opened);
  EXPECT_EQ(opened, S_FALSE);
  Open(ziptest::Fixture(L"header.7z"), &opened);  // encrypted header: the password query refused
  EXPECT_EQ(opened, E_ABORT);
}

// Each handler takes its own format only; RAR is never taken.
TEST_F(Engine, EachHandlerOpensItsOwnFormatOnly) {
  const struct {
    const GUID* format;
    const wchar_t* fixture;
    HRESULT expected;
  } cases[] = {
      {&CLSID_FormatBZip2, L"stream.bz2", S_OK},    {&CLSID_FormatBZip2, L"streams.bz2", S_OK},
      {&CLSID_FormatBZip2, L"attrs.7z", S_FALSE},   {&CLSID_FormatBZip2, L"zip.zip", S_FALSE},
      {&CLSID_Format7z, L"stream.bz2", S_FALSE},    {&CLSID_FormatRar, L"attrs.7z", S_FALSE},
      {&CLSID_FormatRar, L"stream.bz2", S_FALSE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ziptest::Ansi(c.fixture));
    HRESULT opened = E_FAIL;
    zr::Ref<IInArchive> handler = Open(ziptest::Fixture(c.fixture), &opened, nullptr, *c.format);
    EXPECT_EQ(opened, c.expected);
    uint32_t count = 99;
    ASSERT_EQ(handler->GetNumberOfItems(&count), S_OK);
    EXPECT_EQ(count, c.expected == S_OK ? 1u : 0u) << "one item when opened";
  }
}

TEST_F(Engine, GivesEachPropertyItsType) {
  HRESULT opened = E_FAIL;
  zr::Ref<IInArchive> handler = Open(ziptest::Fixture(L"attrs.7z"), &opened);
  ASSERT_EQ(opened, S_OK);
  uint32_t count = 0;
  ASSERT_EQ(handler->GetNumberOfItems(&count), S_OK);
  bool sawNested = false;
  for (uint32_t i = 0; i < count; ++i) {
    PROPVARIANT path, folder, size, attributes, time;
    for (auto [id, value] : {std::pair<PROPID, PROPVARIANT*>{kpidPath, &path}, {kpidIsDir, &folder},
                             {kpidSize, &size}, {kpidAttrib, &attributes}, {kpidMTime, &time}}) {
      ASSERT_EQ(handler->GetProperty(i, id, value), S_OK);
    }
    EXPECT_EQ(path.vt, VT_BSTR);
    const std::wstring name(path.bstrVal, SysStringLen(path.bstrVal));
    EXPECT_EQ(name.find(L'/'), std::wstring::npos);
    sawNested = sawNested || name == L"bin\\game.dat";
    EXPECT_EQ(folder.vt, VT_BOOL);
    EXPECT_EQ(size.vt, VT_UI8);
    if (folder.boolVal) {
      EXPECT_EQ(size.uhVal.QuadPart, 0u);
    }
    EXPECT_EQ(attributes.vt, VT_UI4);
    EXPECT_EQ(attributes.ulVal & 0xFFFF8000u, 0u);  // no Unix mode bits
    EXPECT_EQ(time.vt, VT_FILETIME);
    for (PROPVARIANT* value : {&path, &folder, &size, &attributes, &time}) PropVariantClear(value);
  }
  EXPECT_TRUE(sawNested);
}

TEST_F(Engine, TellsTheOperationResultsApart) {
  const GUID* const bz2 = &CLSID_FormatBZip2;
  const struct {
    const wchar_t* archive;
    bool update;
    int32_t failure;
    const GUID* format = &CLSID_Format7z;
  } cases[] = {
      {L"flipped.7z", true, kOpResultCrcError},        // stored data: only the CRC sees it
      {L"flipped_lzma2.7z", true, kOpResultDataError},
      {L"multiblock_flipped_stored.7z", true, kOpResultCrcError},  // found once the item was handed over
      {L"items.7z", false, -1},                        // encrypted: the password query ends it
      {L"ppmd_model_too_large.7z", true, kOpResultUnsupportedMethod},  // over the model bound
      {L"bzip2_flipped.7z", true, kOpResultDataError},  // the stream's own CRC, inside a 7z block
      {L"bzip2_bcj.7z", true, kOpResultUnsupportedMethod},  // BZip2 behind a filter
      {L"crc.bz2", false, kOpResultCrcError, bz2},     // a block CRC of a .bz2 stream
      {L"cut.bz2", false, kOpResultDataError, bz2},
      {L"junk.bz2", false, kOpResultDataError, bz2},   // bytes after the stream
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ziptest::Ansi(c.archive));
    HRESULT opened = E_FAIL;
    zr::Ref<IInArchive> handler =
        Open(c.update ? ziptest::UpdateFixture(c.archive) : ziptest::Fixture(c.archive), &opened, nullptr, *c.format);
    ASSERT_EQ(opened, S_OK);
    RecordingCallback callback;
    const HRESULT extracted = handler->Extract(nullptr, kExtractAllItems, 1, &callback);
    if (c.failure < 0) {
      EXPECT_EQ(extracted, E_ABORT);
      EXPECT_EQ(callback.passwordQueries, 1);
      for (int32_t result : callback.results) EXPECT_EQ(result, kOpResultOk);  // folders before it
    } else {
      EXPECT_EQ(extracted, S_OK);
      EXPECT_NE(std::find(callback.results.begin(), callback.results.end(), c.failure), callback.results.end());
    }
    EXPECT_EQ(callback.refs, 1u);
  }
}

// Collects an item's bytes, taking at most maxTake per call; fails with
// failure once the extraction's streams together took failAfter bytes.
class CollectingStream final : public zr::OneInterface<ISequentialOutStream, IID_ISequentialOutStream> {
 public:
  CollectingStream(uint32_t maxTake, uint64_t* takenInAll, uint64_t failAfter, HRESULT failure)
      : maxTake_(maxTake), takenInAll_(takenInAll), failAfter_(failAfter), failure_(failure) {}
  HRESULT STDMETHODCALLTYPE Write(const void* data, uint32_t size, uint32_t* processed) override {
    if (*takenInAll_ >= failAfter_) return failure_;
    const uint32_t take = std::min(size, maxTake_);
    bytes.append(static_cast<const char*>(data), take);
    *takenInAll_ += take;
    *processed = take;
    return S_OK;
  }

  std::string bytes;

 private:
  const uint32_t maxTake_;
  uint64_t* const takenInAll_;
  const uint64_t failAfter_;
  const HRESULT failure_;
};

// A .bz2 file is one item without a name: its size learnt before the
// extraction, its bytes those 7zz gives, however many streams it holds.
TEST_F(Engine, ExtractsABzip2StreamAsOneItem) {
  for (const wchar_t* archive : {L"stream.bz2", L"streams.bz2"}) {
    SCOPED_TRACE(ziptest::Ansi(archive));
    const std::string expected = ziptest::ExpectedStreamBytes(archive);
    ASSERT_FALSE(expected.empty());
    HRESULT opened = E_FAIL;
    zr::Ref<IInArchive> handler = Open(ziptest::Fixture(archive), &opened, nullptr, CLSID_FormatBZip2);
    ASSERT_EQ(opened, S_OK);
    PROPVARIANT path, folder, size;
    ASSERT_EQ(handler->GetProperty(0, kpidPath, &path), S_OK);
    ASSERT_EQ(handler->GetProperty(0, kpidIsDir, &folder), S_OK);
    ASSERT_EQ(handler->GetProperty(0, kpidSize, &size), S_OK);
    EXPECT_EQ(path.vt, VT_EMPTY);
    EXPECT_EQ(folder.vt, VT_BOOL);
    EXPECT_FALSE(folder.boolVal);
    ASSERT_EQ(size.vt, VT_UI8);
    EXPECT_EQ(size.uhVal.QuadPart, expected.size());

    uint64_t takenInAll = 0;
    zr::Ref<CollectingStream> collected(new CollectingStream(100003, &takenInAll, UINT64_MAX, S_OK));
    RecordingCallback callback;
    callback.makeStream = [&](uint32_t) -> ISequentialOutStream* {
      collected->AddRef();
      return collected.get();
    };
    ASSERT_EQ(handler->Extract(nullptr, kExtractAllItems, 0, &callback), S_OK);
    EXPECT_EQ(callback.results, std::vector<int32_t>{kOpResultOk});
    EXPECT_TRUE(collected->bytes == expected) << collected->bytes.size() << " bytes of " << expected.size();
    EXPECT_EQ(callback.total, testfs::ReadWholeFile(ziptest::Fixture(archive)).size());  // packed bytes
    EXPECT_EQ(callback.refs, 1u);
  }
}

TEST_F(Engine, HandsEachItemWholeAndEndsAtTheFirstFailedWrite) {
  // A block decoded on several threads, written in odd-sized takes.
  const std::wstring archive = L"multiblock.7z";
  const auto entries = ziptest::Expected(archive);
  uint64_t fileBytes = 0;
  for (const auto& entry : entries) fileBytes += entry.size;
  const HRESULT kDiskFull = HRESULT_FROM_WIN32(ERROR_DISK_FULL);
  constexpr uint32_t kTake = 100003;  // odd: the takes end inside the decoder's runs
  const struct {
    const char* what;
    uint64_t failAfter;
    bool lastItemFirst;  // an item behind the ones already handed over
  } cases[] = {{"every write taken", UINT64_MAX, false},
               {"a write fails inside the block", fileBytes / 2, false},
               {"the last item first, then all", UINT64_MAX, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HRESULT opened = E_FAIL;
    zr::Ref<IInArchive> handler = Open(ziptest::UpdateFixture(archive), &opened);
    ASSERT_EQ(opened, S_OK);
    uint64_t takenInAll = 0;
    std::vector<zr::Ref<CollectingStream>> streams;  // by item (the last one made for it)
    RecordingCallback callback;
    callback.makeStream = [&](uint32_t index) -> ISequentialOutStream* {
      auto* stream = new CollectingStream(kTake, &takenInAll, c.failAfter, kDiskFull);
      if (streams.size() <= index) streams.resize(index + 1);
      *streams[index].Out() = stream;  // ours; the engine gets a reference of its own
      stream->AddRef();
      return stream;
    };
    uint32_t count = 0;
    ASSERT_EQ(handler->GetNumberOfItems(&count), S_OK);
    // The last file item, and its size.
    uint32_t lastFile = count;
    uint64_t lastFileSize = 0;
    for (uint32_t i = 0; i < count; ++i) {
      PROPVARIANT folder, size;
      ASSERT_EQ(handler->GetProperty(i, kpidIsDir, &folder), S_OK);
      ASSERT_EQ(handler->GetProperty(i, kpidSize, &size), S_OK);
      if (!folder.boolVal) {
        lastFile = i;
        lastFileSize = size.uhVal.QuadPart;
      }
    }
    ASSERT_LT(lastFile, count);
    std::vector<uint32_t> order;
    if (c.lastItemFirst) order.push_back(lastFile);
    for (uint32_t i = 0; i < count; ++i) order.push_back(i);
    const HRESULT extracted = handler->Extract(order.data(), static_cast<uint32_t>(order.size()), 0, &callback);
    if (c.failAfter == UINT64_MAX) {
      EXPECT_EQ(extracted, S_OK);
      EXPECT_EQ(takenInAll, c.lastItemFirst ? fileBytes + lastFileSize : fileBytes);
      for (int32_t result : callback.results) EXPECT_EQ(result, kOpResultOk);
    } else {
      // The write's own result ends it; the item it broke gets no result.
      EXPECT_EQ(extracted, kDiskFull);
      EXPECT_GE(takenInAll, c.failAfter);
      EXPECT_LT(takenInAll, c.failAfter + kTake);
      EXPECT_LT(callback.results.size(), streams.size());
    }
    // What each item's stream took is the item's bytes, or the start of them.
    for (uint32_t i = 0; i < count && i < streams.size(); ++i) {
      if (!streams[i]) continue;
      PROPVARIANT path;
      ASSERT_EQ(handler->GetProperty(i, kpidPath, &path), S_OK);
      const std::wstring name(path.bstrVal, SysStringLen(path.bstrVal));
      PropVariantClear(&path);
      const auto entry = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.path == name; });
      ASSERT_NE(entry, entries.end()) << ziptest::Ansi(name);
      if (entry->folder) continue;
      const std::string expected = ziptest::ExpectedBytes(*entry);
      if (c.failAfter == UINT64_MAX) {
        EXPECT_EQ(streams[i]->bytes, expected) << ziptest::Ansi(name);
      } else {
        EXPECT_EQ(streams[i]->bytes, expected.substr(0, streams[i]->bytes.size())) << ziptest::Ansi(name);
      }
    }
    EXPECT_EQ(callback.refs, 1u);
  }
}

}  // namespace
