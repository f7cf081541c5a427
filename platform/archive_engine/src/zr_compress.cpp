// ZrCompress.dll's one export.
#include "archive_engine/archive_interfaces.h"
#include "archive_engine/ref_count.h"
#include "handlers.h"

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
