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
  IInArchive* (*make)() = nullptr;
  if (zr::SameId(*clsid, CLSID_Format7z)) {
    make = NewSevenZipHandler;
  } else if (zr::SameId(*clsid, CLSID_FormatBZip2)) {
    make = NewBzip2Handler;
  } else if (zr::SameId(*clsid, CLSID_FormatRar)) {
    make = NewRefusingHandler;
  } else {
    return CLASS_E_CLASSNOTAVAILABLE;
  }
  if (!zr::SameId(*iid, IID_IInArchive) && !zr::SameId(*iid, IID_IUnknown)) return E_NOINTERFACE;
  IInArchive* handler = make();
  if (!handler) return E_OUTOFMEMORY;
  *out = handler;
  return S_OK;
}
