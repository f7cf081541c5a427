// RAR: the engine has no decoder for it, so its handler is made (callers make
// all three) and answers every stream with S_FALSE.
#include "archive_engine/ref_count.h"
#include "handlers.h"

#include <new>

namespace {

class RefusingHandler final : public zr::OneInterface<IInArchive, IID_IInArchive> {
 public:
  HRESULT STDMETHODCALLTYPE Open(IInStream*, const uint64_t*, IArchiveOpenCallback*) override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE Close() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetNumberOfItems(uint32_t* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetProperty(uint32_t, PROPID, PROPVARIANT*) override { return E_INVALIDARG; }
  HRESULT STDMETHODCALLTYPE Extract(const uint32_t*, uint32_t, int32_t, IArchiveExtractCallback*) override {
    return E_FAIL;
  }

 private:
};

}  // namespace

IInArchive* NewRefusingHandler() { return new (std::nothrow) RefusingHandler(); }
