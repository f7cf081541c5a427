// ZrCompress.dll's one export.
#include "archive_engine/archive_interfaces.h"
#include "archive_engine/ref_count.h"
#include "archive/kept_blocks.h"
#include "handlers.h"

namespace {
// While the engine is loaded, the large blocks an archive frees are kept for
// the next one: a caller unpacking a series holds the engine loaded between
// them, and the blocks go when the engine is unloaded.
const archive::KeepFreedBlocks keepBlocksWhileLoaded;
}  // namespace

extern "C" HRESULT WINAPI CreateObject(const GUID* clsid, const GUID* iid, void** out) {
  if (!clsid || !iid || !out) return E_POINTER;
  *out = nullptr;
  const bool sevenZip = zr::SameId(*clsid, CLSID_Format7z);
  if (!sevenZip && !zr::SameId(*clsid, CLSID_FormatRar) && !zr::SameId(*clsid, CLSID_FormatBZip2)) {
    return CLASS_E_CLASSNOTAVAILABLE;
  }
  if (!zr::SameId(*iid, IID_IInArchive) && !zr::SameId(*iid, IID_IUnknown)) return E_NOINTERFACE;
  IInArchive* handler = sevenZip ? NewSevenZipHandler() : NewRefusingHandler();
  if (!handler) return E_OUTOFMEMORY;
  *out = handler;
  return S_OK;
}
