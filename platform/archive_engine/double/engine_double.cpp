// A stand-in archive engine for the archive client's tests. CreateObject
// reads "engine_double.txt" beside the DLL; every call it gets and every
// probe it runs is appended to "engine_double.log" beside it, and at unload
// it logs how many of its handlers are alive and how many references it
// still holds on the caller's objects.
//
// Script lines:
//   make <7z|rar|bzip2> no          CreateObject fails for that class
//   open <7z|rar|bzip2> <mode>      ok | refuse (default) | refuse-moved (reads, then S_FALSE)
//   item <path> <isdir> <size> <attrib> <mtime> <result> <data>
//       each property: empty | bstr:<text> | bool:<0|1> | ui1:<n> | ui2:<n> | ui4:<n> | ui8:<n> | ft:<n>
//       result: the operation result given for the item (-1: the extraction
//       ends after the item's bytes, before any result); data: its bytes ("-": none)
//   probe <read|seek3|qi|write|setsize|keepcallback>
//       keepcallback: Extract keeps a reference on the extract callback and
//       never gives it back (an engine that leaks it)
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "archive_engine/archive_interfaces.h"
#include "archive_engine/ref_count.h"
#include "base/text.h"

namespace {

// Set at process attach; BesideModule uses it so the script and the log sit beside this DLL,
// whatever the process's current folder or executable.
HMODULE g_module = nullptr;
// Raised in each DoubleHandler constructor and lowered in its destructor; the unload line reports
// it, so a handler the caller never released shows as a count above 0.
std::atomic<int> g_liveHandlers{0};
// One for each AddRef this DLL takes on a caller object (the open stream, an output stream while
// it is written, a kept extract callback), one less for each Release.
std::atomic<int> g_heldReferences{0};  // on the caller's objects

// Keeps the module path up to and including its last backslash and appends name:
// "D:\run\engine.dll" with "engine_double.log" gives "D:\run\engine_double.log".
std::wstring BesideModule(const wchar_t* name) {
  wchar_t path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(g_module, path, MAX_PATH);
  std::wstring folder(path, n);
  return folder.substr(0, folder.rfind(L'\\') + 1) + name;
}

// Opens the log in append mode for each line, so lines of every handler and the unload line land
// in one file in call order.
void Log(const std::string& line) {
  std::ofstream out(BesideModule(L"engine_double.log").c_str(), std::ios::app | std::ios::binary);
  out << line << "\n";
}

// The five property fields keep the script's spec text, such as "ui8:12"; FillProperty turns them
// into values only when GetProperty asks.
struct Item {
  std::string path, isDir, size, attrib, mtime;
  int result = 0;
  std::string data;
};

// Array slots follow FormatIndex (0 7z, 1 rar, 2 bzip2); without script lines each class can be
// made and each open is refused.
struct Script {
  bool make[3] = {true, true, true};
  std::string open[3] = {"refuse", "refuse", "refuse"};
  std::vector<Item> items;
  std::vector<std::string> probes;
  bool Probe(const char* name) const {
    for (const std::string& p : probes) {
      if (p == name) return true;
    }
    return false;
  }
};

// -1 for any other name; ReadScript skips such make and open lines.
int FormatIndex(const std::string& name) {
  if (name == "7z") return 0;
  if (name == "rar") return 1;
  if (name == "bzip2") return 2;
  return -1;
}

// Read anew by each CreateObject, so a test can rewrite the script between handlers; a missing
// file gives the defaults, and unknown verbs are ignored.
Script ReadScript() {
  Script script;
  std::ifstream in(BesideModule(L"engine_double.txt").c_str());
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string verb;
    words >> verb;
    if (verb == "make" || verb == "open") {
      std::string format, value;
      words >> format >> value;
      const int f = FormatIndex(format);
      if (f < 0) continue;
      // Any value but "no" lets the class be made again.
      if (verb == "make") script.make[f] = value != "no";
      else script.open[f] = value;
    } else if (verb == "item") {
      Item item;
      // Words are split on whitespace, so a path or data with spaces cannot be scripted; a line
      // cut short leaves later fields empty, which FillProperty gives as VT_EMPTY.
      words >> item.path >> item.isDir >> item.size >> item.attrib >> item.mtime >> item.result >> item.data;
      // "-" stands for no bytes, since an empty word cannot be written in the script.
      if (item.data == "-") item.data.clear();
      script.items.push_back(item);
    } else if (verb == "probe") {
      std::string probe;
      words >> probe;
      script.probes.push_back(probe);
    }
  }
  return script;
}

// A property as the script spells it.
void FillProperty(const std::string& spec, PROPVARIANT* value) {
  // Initialised first, so an empty spec or an unknown kind leaves VT_EMPTY: the script's "empty"
  // is simply no match below.
  PropVariantInit(value);
  const size_t colon = spec.find(':');
  const std::string kind = spec.substr(0, colon);
  const std::string text = colon == std::string::npos ? std::string() : spec.substr(colon + 1);
  // No colon gives empty text and so 0; text that does not start with digits also gives 0.
  const unsigned long long number = std::strtoull(text.c_str(), nullptr, 10);
  if (kind == "bstr") {
    const std::wstring wide = base::NarrowToWide(text, CP_UTF8);
    value->vt = VT_BSTR;
    value->bstrVal = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
  } else if (kind == "bool") {
    value->vt = VT_BOOL;
    value->boolVal = number ? VARIANT_TRUE : VARIANT_FALSE;
  } else if (kind == "ui1") {
    value->vt = VT_UI1;
    value->bVal = static_cast<BYTE>(number);
  } else if (kind == "ui2") {
    value->vt = VT_UI2;
    value->uiVal = static_cast<USHORT>(number);
  } else if (kind == "ui4") {
    value->vt = VT_UI4;
    value->ulVal = static_cast<ULONG>(number);
  } else if (kind == "ui8") {
    value->vt = VT_UI8;
    value->uhVal.QuadPart = number;
  } else if (kind == "ft") {
    value->vt = VT_FILETIME;
    value->filetime.dwLowDateTime = static_cast<DWORD>(number);
    // Splits the 64-bit count into halves: ft:4294967297 gives high 1 and low 1.
    value->filetime.dwHighDateTime = static_cast<DWORD>(number >> 32);
  }
}

// Eight lowercase hex digits, so E_FAIL is logged as 80004005.
std::string Hex(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "%08lx", static_cast<unsigned long>(hr));
  return text;
}

struct NamedId {
  const char* name;
  const GUID* id;
};
const NamedId kIds[] = {
    {"IUnknown", &IID_IUnknown},
    {"IInArchive", &IID_IInArchive},
    {"IProgress", &IID_IProgress},
    {"IArchiveOpenCallback", &IID_IArchiveOpenCallback},
    {"IArchiveExtractCallback", &IID_IArchiveExtractCallback},
    {"ICryptoGetTextPassword", &IID_ICryptoGetTextPassword},
    {"ISequentialInStream", &IID_ISequentialInStream},
    {"ISequentialOutStream", &IID_ISequentialOutStream},
    {"IInStream", &IID_IInStream},
    {"IOutStream", &IID_IOutStream},
    {"IStreamGetSize", &IID_IStreamGetSize},
};

// Logs "qi <object> <interface> <answered 0|1>" for every id, releasing what it got.
void ProbeQueries(const char* object, IUnknown* unknown) {
  for (const NamedId& id : kIds) {
    IUnknown* got = nullptr;
    // Counts as answered only with S_OK and a pointer; the pointer is released at once, so probing
    // leaves no reference held.
    const HRESULT hr = unknown->QueryInterface(*id.id, reinterpret_cast<void**>(&got));
    if (got) got->Release();
    Log(std::string("qi ") + object + " " + id.name + " " + (hr == S_OK && got ? "1" : "0"));
  }
}

// Origin 1 is the current position, so a seek by 0 reports where the stream is without moving it;
// if Seek leaves now alone, 0 is returned.
uint64_t Position(IInStream* stream) {
  uint64_t now = 0;
  stream->Seek(0, 1, &now);
  return now;
}

class DoubleHandler final : public zr::OneInterface<IInArchive, IID_IInArchive> {
 public:
  // Each handler keeps its own copy of the script as read at its creation.
  DoubleHandler(int format, Script script) : format_(format), script_(std::move(script)) { ++g_liveHandlers; }
  ~DoubleHandler() {
    // A handler destroyed while open still releases its stream here.
    Close();
    --g_liveHandlers;
  }

  HRESULT STDMETHODCALLTYPE Open(IInStream* stream, const uint64_t*, IArchiveOpenCallback* callback) override {
    Log("open " + Name() + " pos=" + std::to_string(Position(stream)));
    const std::string& mode = script_.open[format_];
    // Reads up to 100 bytes before refusing, leaving the stream moved, so a caller trying the next
    // format must seek back itself.
    if (mode == "refuse-moved") {
      char bytes[100];
      uint32_t got = 0;
      stream->Read(bytes, sizeof bytes, &got);
      return S_FALSE;
    }
    // Any other mode, "refuse" or an unknown word, answers that the stream holds no archive of
    // this format.
    if (mode != "ok") return S_FALSE;
    stream->AddRef();
    ++g_heldReferences;
    stream_ = stream;
    if (script_.Probe("read")) {
      // 10 << 20 is 10485760 bytes, asked for in one Read to log how much one call hands over; the
      // seek to origin 0 then puts the stream back at its start.
      std::vector<char> buffer(10u << 20);
      uint32_t got = 0;
      const HRESULT hr = stream->Read(buffer.data(), static_cast<uint32_t>(buffer.size()), &got);
      Log("read " + Hex(hr) + " " + std::to_string(got));
      stream->Seek(0, 0, nullptr);
    }
    if (script_.Probe("seek3")) {
      uint64_t now = 12345;
      // Origin 3 is outside the 0 to 2 the interfaces allow; only the HRESULT is logged.
      const HRESULT hr = stream->Seek(0, 3, &now);
      Log("seek3 " + Hex(hr));
    }
    if (script_.Probe("qi")) {
      ProbeQueries("instream", stream);
      ProbeQueries("opencallback", callback);
    }
    return S_OK;
  }

  // A second call finds stream_ null and neither logs nor releases again.
  HRESULT STDMETHODCALLTYPE Close() override {
    if (stream_) {
      Log("close " + Name());
      stream_->Release();
      --g_heldReferences;
    }
    stream_ = nullptr;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetNumberOfItems(uint32_t* count) override {
    *count = static_cast<uint32_t>(script_.items.size());
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetProperty(uint32_t index, PROPID propId, PROPVARIANT* value) override {
    // Cleared before the index check, so an index out of range or an unhandled property id leaves
    // VT_EMPTY.
    PropVariantInit(value);
    if (index >= script_.items.size()) return E_INVALIDARG;
    const Item& item = script_.items[index];
    switch (propId) {
      case kpidPath: FillProperty(item.path, value); break;
      case kpidIsDir: FillProperty(item.isDir, value); break;
      case kpidSize: FillProperty(item.size, value); break;
      case kpidAttrib: FillProperty(item.attrib, value); break;
      case kpidMTime: FillProperty(item.mtime, value); break;
      default: break;
    }
    return S_OK;
  }

  // The indices, count and test mode are not read: every scripted item is walked in script order.
  HRESULT STDMETHODCALLTYPE Extract(const uint32_t*, uint32_t, int32_t, IArchiveExtractCallback* callback) override {
    if (script_.Probe("qi")) ProbeQueries("extractcallback", callback);
    // This reference is never given back; counting it makes the unload line's held count show it.
    if (script_.Probe("keepcallback")) {
      callback->AddRef();
      ++g_heldReferences;
    }
    HRESULT hr = callback->SetTotal(0);
    if (hr != S_OK) return hr;
    uint64_t done = 0;
    for (uint32_t i = 0; i < script_.items.size(); ++i) {
      const Item& item = script_.items[i];
      ISequentialOutStream* out = nullptr;
      hr = callback->GetStream(i, &out, kAskExtract);
      Log("getstream " + std::to_string(i) + " " + Hex(hr));
      if (hr != S_OK) return hr;
      if (out) ++g_heldReferences;
      // A null stream means the caller does not want the item: PrepareOperation gets kAskSkip,
      // nothing is written, yet a result is still sent.
      hr = callback->PrepareOperation(out ? kAskExtract : kAskSkip);
      if (hr == S_OK && out) hr = WriteItem(out, item);
      if (out) {
        out->Release();
        --g_heldReferences;
      }
      if (hr != S_OK) return hr;
      // A result below 0 ends the extraction with E_ABORT after the bytes, before SetCompleted and
      // SetOperationResult.
      if (item.result < 0) return E_ABORT;
      // Sums the data sizes: items of 3 and 5 bytes report 3, then 8.
      done += item.data.size();
      callback->SetCompleted(&done);
      hr = callback->SetOperationResult(item.result);
      Log("result " + std::to_string(i) + " " + Hex(hr));
      if (hr != S_OK) return hr;
    }
    return S_OK;
  }

 private:
  std::string Name() const {
    static const char* const kNames[] = {"7z", "rar", "bzip2"};
    return kNames[format_];
  }

  HRESULT WriteItem(ISequentialOutStream* out, const Item& item) {
    // Each probe runs once per handler, on the first item that gets a stream.
    if (script_.Probe("qi") && !probedOut_) {
      probedOut_ = true;
      ProbeQueries("outstream", out);
    }
    if (script_.Probe("write") && !probedWrite_) {
      probedWrite_ = true;
      // Replaces that item's data with one 10 MiB Write and returns its result, logging the count
      // taken.
      std::vector<char> buffer(10u << 20, 'w');
      uint32_t took = 0;
      const HRESULT hr = out->Write(buffer.data(), static_cast<uint32_t>(buffer.size()), &took);
      Log("write " + Hex(hr) + " " + std::to_string(took));
      return hr;
    }
    if (script_.Probe("setsize") && !probedSetSize_) {
      probedSetSize_ = true;
      zr::Ref<IOutStream> sized;
      // Writes 10 bytes, sets the size to 100, then writes 5 more; only SetSize's HRESULT is
      // logged and S_OK is returned whatever it was.
      if (out->QueryInterface(IID_IOutStream, sized.OutVoid()) != S_OK) return E_FAIL;
      uint32_t took = 0;
      sized->Write("0123456789", 10, &took);
      const HRESULT hr = sized->SetSize(100);
      sized->Write("abcde", 5, &took);
      Log("setsize " + Hex(hr));
      return S_OK;
    }
    size_t at = 0;
    // Loops because a stream may take fewer bytes per call; a call taking 0 with S_OK gives E_FAIL
    // instead of looping forever.
    while (at < item.data.size()) {
      uint32_t took = 0;
      const HRESULT hr = out->Write(item.data.data() + at, static_cast<uint32_t>(item.data.size() - at), &took);
      if (hr != S_OK) return hr;
      if (took == 0) return E_FAIL;
      at += took;
    }
    return S_OK;
  }

  int format_;
  Script script_;
  IInStream* stream_ = nullptr;
  bool probedOut_ = false;
  bool probedWrite_ = false;
  bool probedSetSize_ = false;
};

}  // namespace

// Checks class, then interface, then script; only IInArchive is answered, and a "make ... no" line
// logs the format index and gives E_OUTOFMEMORY.
extern "C" HRESULT WINAPI CreateObject(const GUID* clsid, const GUID* iid, void** out) {
  *out = nullptr;
  int format = -1;
  if (zr::SameId(*clsid, CLSID_Format7z)) format = 0;
  if (zr::SameId(*clsid, CLSID_FormatRar)) format = 1;
  if (zr::SameId(*clsid, CLSID_FormatBZip2)) format = 2;
  if (format < 0) return CLASS_E_CLASSNOTAVAILABLE;
  if (!zr::SameId(*iid, IID_IInArchive)) return E_NOINTERFACE;
  Script script = ReadScript();
  if (!script.make[format]) {
    Log("make-refused " + std::to_string(format));
    return E_OUTOFMEMORY;
  }
  *out = static_cast<IInArchive*>(new DoubleHandler(format, std::move(script)));
  return S_OK;
}

// At detach writes the unload line with both counters; it returns TRUE for every reason.
BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) g_module = module;
  if (reason == DLL_PROCESS_DETACH) {
    Log("unload handlers=" + std::to_string(g_liveHandlers.load()) +
        " held=" + std::to_string(g_heldReferences.load()));
  }
  return TRUE;
}
