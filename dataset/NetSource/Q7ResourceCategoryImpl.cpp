/*
 * Reads a category XML file under a root directory. Defaults come from the Root element, Deque
 * elements each name a detail file of Pack elements, and each Pack may name a hash bin file of
 * resource ids. Deques and packages are owned through unique_ptr vectors and handed out as raw
 * handles. Every look-up checks a handle against the handle sets before casting it, so a foreign
 * pointer, or any handle after Uninit, yields null. The Setup element's ordered id list decides
 * which deques GetDeque and GetDequeCount expose.
 */
#include "Q7ResourceCategoryImpl.h"

#include <climits>
#include <cstdio>
#include <string_view>

#include "base/names.h"
#include "xml/xml_reader.h"

namespace {

// A decimal value as the C library's atoi reads it (leading blanks, a sign,
// digits up to the first other character), out-of-range values held at
// INT_MIN or INT_MAX as the Windows runtime does.
int AtoiValue(const char* text) {
  if (!text) return 0;
  while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
  bool negative = false;
  // The sign is consumed here; no digits after it give 0.
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  long long value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = value * 10 + (*text - '0');
    // Accumulation stops just past INT_MAX+1, so the long long cannot overflow. "-2147483648"
    // reaches exactly INT_MAX+1, and negating it returns INT_MIN. "3000000000" stops early and
    // clamps to INT_MAX.
    if (value > static_cast<long long>(INT_MAX) + 1) break;
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

// A decimal attribute: 0 when missing or empty.
int IntAttribute(const xml::Element& element, const char* name) { return AtoiValue(element.Attribute(name)); }

std::string TextAttribute(const xml::Element& element, const char* name) {
  const char* value = element.Attribute(name);
  return value ? value : "";
}

// One leading separator is skipped so the name does not double the separator BuildPath inserts.
// The name must not be null.
const char* SkipLeadingSeparator(const char* name) { return base::IsSeparator(*name) ? name + 1 : name; }

// Reads a whole file of at most kCategoryXmlFileMax bytes; opened tells
// whether it could be opened.
bool ReadXmlFile(const std::string& path, std::string& bytes, bool& opened) {
  bytes.clear();
  std::FILE* file = std::fopen(path.c_str(), "rb");
  opened = file != nullptr;
  if (!file) return false;
  char block[16384];
  bool ok = true;
  for (;;) {
    const size_t got = std::fread(block, 1, sizeof block, file);
    // The size limit is checked before appending. An oversized file fails with opened true, so the
    // caller logs it as a parse error.
    if (bytes.size() + got > kCategoryXmlFileMax) {
      ok = false;
      break;
    }
    bytes.append(block, got);
    // A short read means end of file or an error, and ferror tells the two apart.
    if (got < sizeof block) {
      ok = !std::ferror(file);
      break;
    }
  }
  std::fclose(file);
  return ok;
}

uint32_t LittleEndian32(const unsigned char* b) {
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
         static_cast<uint32_t>(b[3]) << 24;
}

}  // namespace

Q7ResourceCategoryImpl::Q7ResourceCategoryImpl(INetResLog* log) : log_(log) {}

Q7ResourceCategoryImpl::~Q7ResourceCategoryImpl() = default;

bool Q7ResourceCategoryImpl::SetRoot(const char* root) {
  root_ = root ? root : "";
  // One trailing separator is removed because BuildPath always inserts its own.
  if (!root_.empty() && base::IsSeparator(root_.back())) root_.pop_back();
  return true;
}

void Q7ResourceCategoryImpl::Uninit() {
  resourceMap_.clear();
  dequeMap_.clear();
  dequeHandles_.clear();
  packageHandles_.clear();
  deques_.clear();
  setup_.clear();
  root_.clear();
  defaultServer_.clear();
  defaultPort_ = 0;
  defaultDequeId_ = 0;
}

bool Q7ResourceCategoryImpl::BuildPath(const char* name, size_t max, std::string& path) const {
  path = root_ + "\\" + SkipLeadingSeparator(name);
  return path.size() <= max;
}

bool Q7ResourceCategoryImpl::BuildSafePath(const char* name, size_t max, std::string& path) const {
  const bool fits = BuildPath(name, max, path);
  // Files named inside the XML must also pass the relative-path check; the category file itself
  // uses only BuildPath.
  return fits && base::IsSafeRelativePath(std::string_view(SkipLeadingSeparator(name)));
}

bool Q7ResourceCategoryImpl::Load(const char* categoryFile) {
  std::string path;
  std::string bytes;
  bool opened = false;
  if (!categoryFile || !BuildPath(categoryFile, kCategoryPathMax, path) || !ReadXmlFile(path, bytes, opened)) {
    // When categoryFile is null, path is empty in the message. When the path is too long, path
    // still holds the over-long string.
    if (categoryFile && opened) {
      NetResLogf(log_, "Error: Can't parse resource category file. %s", path.c_str());
    } else {
      NetResLogf(log_, "Error: Can't open resource category file. %s", path.c_str());
    }
    return false;
  }
  return LoadCategoryBytes(bytes.data(), bytes.size(), path);
}

bool Q7ResourceCategoryImpl::LoadCategoryBytes(const char* bytes, size_t size, const std::string& pathForLog) {
  xml::Document document;
  if (!document.Parse(bytes, size)) {
    NetResLogf(log_, "Error: Can't parse resource category file. %s", pathForLog.c_str());
    return false;
  }
  const xml::Element root = document.FirstChild("Root");
  if (!root) return false;
  // The Root defaults are read before any child, so every Deque without its own Server or Port
  // uses them.
  if (const char* server = root.Attribute("Server")) defaultServer_ = server;
  if (const char* port = root.Attribute("Port")) defaultPort_ = AtoiValue(port);
  for (xml::Element child = root.FirstChild(); child; child = child.Next()) {
    const std::string_view name = child.Name();
    if (name == "Deque") {
      ReadDeque(child);
    } else if (name == "Setup") {
      ReadSetup(child);
    }
  }
  return true;
}

void Q7ResourceCategoryImpl::ReadDeque(const xml::Element& element) {
  auto owned = std::make_unique<Deque>();
  // The raw pointer is taken before the move; moving the unique_ptr keeps the object's address.
  Deque* deque = owned.get();
  deque->id = IntAttribute(element, "Id");
  deque->alias = TextAttribute(element, "Alias");
  const char* server = element.Attribute("Server");
  deque->server = server ? server : defaultServer_;
  const char* port = element.Attribute("Port");
  // A Port attribute that is present but empty gives 0, not the default.
  deque->port = port ? AtoiValue(port) : defaultPort_;
  deque->ref = TextAttribute(element, "Ref");
  deques_.push_back(std::move(owned));
  dequeHandles_.insert(deque);
  dequeMap_[deque->id] = deque;  // a later deque of the same id replaces it here only
  // The deque is registered first so AsDeque accepts it inside LoadDetailBytes.
  LoadDetail(deque, deque->ref.c_str());
}

void Q7ResourceCategoryImpl::ReadSetup(const xml::Element& element) {
  // A missing ActId gives 0, which selects whichever deque has id 0, if any.
  defaultDequeId_ = IntAttribute(element, "ActId");
  const char* text = element.Text();
  if (!text) return;
  std::string run;
  // A value must end with ';'. For "1;2;;3" the ids 1 and 2 are added, the empty run is skipped,
  // and the final 3 is not added. Duplicate and unknown ids are kept.
  for (const char* c = text; *c; ++c) {
    if (*c != ';') {
      run += *c;
    } else if (!run.empty()) {
      setup_.push_back(AtoiValue(run.c_str()));
      run.clear();
    }
  }
}

void Q7ResourceCategoryImpl::LoadDetail(Deque* deque, const char* ref) {
  // A deque with no Ref keeps an empty package list.
  if (!ref || !*ref) return;
  std::string path;
  std::string bytes;
  bool opened = false;
  if (!BuildSafePath(ref, kCategoryPathMax, path)) {
    NetResLogf(log_, "Error: Can't open resource detail file. %s", path.c_str());
    return;
  }
  if (!ReadXmlFile(path, bytes, opened)) {
    NetResLogf(log_, opened ? "Error: Can't parse resource detail file. %s" : "Error: Can't open resource detail file. %s",
               path.c_str());
    return;
  }
  LoadDetailBytes(deque, bytes.data(), bytes.size(), path);
}

void Q7ResourceCategoryImpl::LoadDetailBytes(NetResDeque dequeHandle, const char* bytes, size_t size,
                                             const std::string& pathForLog) {
  Deque* deque = AsDeque(dequeHandle);
  if (!deque) return;
  xml::Document document;
  if (!document.Parse(bytes, size)) {
    NetResLogf(log_, "Error: Can't parse resource detail file. %s", pathForLog.c_str());
    return;
  }
  const xml::Element container = document.FirstChild("Deque");
  for (xml::Element pack = container.FirstChild("Pack"); pack; pack = pack.Next("Pack")) {
    auto owned = std::make_unique<Package>();
    Package* package = owned.get();
    package->alias = TextAttribute(pack, "Alias");
    package->url = TextAttribute(pack, "URL");
    package->event = IntAttribute(pack, "Event") != 0;
    package->msg = IntAttribute(pack, "Msg");
    package->param1 = IntAttribute(pack, "Param1");
    package->param2 = IntAttribute(pack, "Param2");
    package->deque = deque;
    // Packages keep the order they have in the file, and GetPackage's index follows that order.
    deque->packages.push_back(std::move(owned));
    packageHandles_.insert(package);
    const char* bin = pack.Attribute("Bin");
    if (bin && *bin) LoadHashBin(bin, package);
  }
}

void Q7ResourceCategoryImpl::LoadHashBin(const char* binName, NetResPackage package) {
  std::string path;
  std::FILE* file = nullptr;
  if (binName && BuildSafePath(binName, kHashBinPathMax, path)) file = std::fopen(path.c_str(), "rb");
  if (!file) {
    NetResLogf(log_, "Error: Can't open hash bin file. %s", path.c_str());
    return;
  }
  LoadHashBinFile(file, package, path);
  std::fclose(file);
}

void Q7ResourceCategoryImpl::LoadHashBinFile(std::FILE* file, NetResPackage packageHandle,
                                             const std::string& pathForLog) {
  Package* package = AsPackage(packageHandle);
  if (!package || !file) return;
  unsigned char bytes[4 * kHashBinIdBlock];
  if (std::fread(bytes, 1, 4, file) != 4) {
    NetResLogf(log_, "Error: Hash bin file had been destroyed. %s", pathForLog.c_str());
    return;
  }
  // The count is not trusted: ids are read block by block until it is reached
  // or the file ends, and nothing is sized from it.
  uint64_t left = LittleEndian32(bytes);
  while (left > 0) {
    const size_t want = left < kHashBinIdBlock ? static_cast<size_t>(left) : kHashBinIdBlock;
    // With item size 4, fread counts only whole ids, so a trailing partial id is ignored.
    const size_t got = std::fread(bytes, 4, want, file);
    for (size_t i = 0; i < got; ++i) resourceMap_[LittleEndian32(bytes + 4 * i)] = package;
    left -= got;
    if (got < want) {
      NetResLogf(log_, "Error: Hash bin file had been destroyed. %s", pathForLog.c_str());
      return;
    }
  }
}

Q7ResourceCategoryImpl::Deque* Q7ResourceCategoryImpl::AsDeque(NetResDeque handle) const {
  // A foreign pointer is never cast: it is checked against the set first.
  return dequeHandles_.count(handle) ? static_cast<Deque*>(handle) : nullptr;
}

Q7ResourceCategoryImpl::Package* Q7ResourceCategoryImpl::AsPackage(NetResPackage handle) const {
  return packageHandles_.count(handle) ? static_cast<Package*>(handle) : nullptr;
}

bool Q7ResourceCategoryImpl::FindPackageOfResource(unsigned int resourceId, NetResPackageRef& out) {
  const auto found = resourceMap_.find(resourceId);
  if (found == resourceMap_.end()) return false;
  out.package = found->second;
  out.deque = found->second->deque;
  return true;
}

int Q7ResourceCategoryImpl::GetDefinedDequeCount() { return static_cast<int>(dequeMap_.size()); }

// This counts Setup entries, so it can differ from the number of defined deques, and GetDeque can
// return null for an id that is not defined.
int Q7ResourceCategoryImpl::GetDequeCount() { return static_cast<int>(setup_.size()); }

NetResDeque Q7ResourceCategoryImpl::GetDeque(int index) {
  if (index < 0 || static_cast<size_t>(index) >= setup_.size()) return nullptr;
  return FindDeque(setup_[index]);
}

NetResDeque Q7ResourceCategoryImpl::GetDefaultDeque() { return FindDeque(defaultDequeId_); }

bool Q7ResourceCategoryImpl::GetServerInfo(NetResDeque handle, const char*& server, int& port) {
  const Deque* deque = AsDeque(handle);
  if (!deque) return false;
  // The pointer refers into the deque's string and is valid until Uninit.
  server = deque->server.c_str();
  port = deque->port;
  return true;
}

const char* Q7ResourceCategoryImpl::GetDequeAlias(NetResDeque handle) {
  const Deque* deque = AsDeque(handle);
  return deque ? deque->alias.c_str() : nullptr;
}

int Q7ResourceCategoryImpl::GetPackageCount(NetResDeque handle) {
  const Deque* deque = AsDeque(handle);
  return deque ? static_cast<int>(deque->packages.size()) : 0;
}

NetResPackage Q7ResourceCategoryImpl::GetPackage(NetResDeque handle, int index) {
  const Deque* deque = AsDeque(handle);
  if (!deque || index < 0 || static_cast<size_t>(index) >= deque->packages.size()) return nullptr;
  return deque->packages[index].get();
}

const char* Q7ResourceCategoryImpl::GetPackageName(NetResPackage handle) {
  const Package* package = AsPackage(handle);
  // A package's name is its URL attribute.
  return package ? package->url.c_str() : nullptr;
}

const char* Q7ResourceCategoryImpl::GetPackageAlias(NetResPackage handle) {
  const Package* package = AsPackage(handle);
  return package ? package->alias.c_str() : nullptr;
}

NetResDeque Q7ResourceCategoryImpl::FindDeque(int id) {
  const auto found = dequeMap_.find(id);
  return found == dequeMap_.end() ? nullptr : found->second;
}

NetResDeque Q7ResourceCategoryImpl::GetPackageDeque(NetResPackage handle) {
  const Package* package = AsPackage(handle);
  return package ? package->deque : nullptr;
}

bool Q7ResourceCategoryImpl::GetPackageEvent(NetResDeque, NetResPackage handle, int& msg, int& param1, int& param2) {
  const Package* package = AsPackage(handle);
  if (!package || !package->event) return false;
  msg = package->msg;
  param1 = package->param1;
  param2 = package->param2;
  return true;
}

int Q7ResourceCategoryImpl::GetDequeId(NetResDeque handle) {
  const Deque* deque = AsDeque(handle);
  // An unknown handle gives 0, the same as a real deque with id 0.
  return deque ? deque->id : 0;
}
