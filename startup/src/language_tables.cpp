/*
 * Loads the program's text tables from XML resources in its own module. A resource is looked up
 * first in the Chinese (Simplified) language version, then in any language. Its bytes are copied
 * into a zero-terminated buffer, and the named child texts are read and converted from UTF-8 to
 * wide strings. LoadLanguageTable copies them into LanguageTexts under LanguageTextLock;
 * LoadLanguageNames copies them into LanguageNames.
 */
#include "startup/language_tables.h"

#include <windows.h>

#include <array>
#include <cstring>
#include <vector>

#include "base/bounded_copy.h"
#include "base/text.h"
#include "startup/play_state.h"
#include "startup/xml_texts.h"

namespace {

constexpr WORD kTableLanguage = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED);  // 2052

// Parses the table resource id into wide texts, one per name. False when the
// resource cannot be read or parsed, or a text does not fit a buffer.
bool ParseTable(int id, const char* const* names, size_t count, std::vector<std::wstring>* texts) {
  // ReadRootChildTexts needs a zero-terminated document, so the resource is copied into this
  // buffer first.
  std::array<char, kXmlTableBufferBytes> buffer{};
  if (!LoadXmlResource(id, buffer.data(), buffer.size())) return false;
  std::vector<std::string> utf8;
  if (!ReadRootChildTexts(buffer.data(), std::vector<const char*>(names, names + count), &utf8)) return false;
  texts->clear();
  for (const std::string& text : utf8) {
    std::wstring wide = base::NarrowToWide(text, CP_UTF8);
    // A text of kTextBufChars characters or more refuses the whole table, so the copies below
    // always take complete texts.
    if (wide.size() >= kTextBufChars) return false;
    texts->push_back(std::move(wide));
  }
  return true;
}

}  // namespace

bool LoadXmlResource(int id, char* buffer, size_t bufferSize) {
  if (!buffer || bufferSize == 0) return false;
  HMODULE module = GetModuleHandleW(nullptr);
  // MAKEINTRESOURCEW(id) selects the resource by number, and the type is the custom "XML".
  HRSRC found = FindResourceExW(module, L"XML", MAKEINTRESOURCEW(id), kTableLanguage);
  if (!found) found = FindResourceW(module, MAKEINTRESOURCEW(id), L"XML");
  if (!found) return false;
  const DWORD size = SizeofResource(module, found);
  // A size equal to the buffer is refused, so there is always room for the terminator at
  // buffer[size]. Example: with 4 bytes, a 3-byte resource fits and buffer[3] becomes '\0'.
  if (size == 0 || size >= bufferSize) return false;
  HGLOBAL loaded = LoadResource(module, found);
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  if (!bytes) return false;
  std::memcpy(buffer, bytes, size);
  buffer[size] = '\0';
  return true;
}

// Index 1 to 3 follow the order of ReadLanguageSetup's codes ar, ft, jt. Any other index,
// including 0 and the unset -1, gives English.
int LanguageTableResource(int index) {
  switch (index) {
    case 1: return IDR_XML_LANG_ARABIC;
    case 2: return IDR_XML_LANG_CHINESE_TRADITIONAL;
    case 3: return IDR_XML_LANG_CHINESE_SIMPLIFIED;
    default: return IDR_XML_LANG_ENGLISH;
  }
}

int LoadLanguageTable(int index) {
  std::vector<std::wstring> texts;
  // Parsing happens before the lock is taken, so the lock is held only while copying. On failure
  // -1 is returned and LanguageTexts keeps its earlier texts.
  if (!ParseTable(LanguageTableResource(index), kLanguageTextKeyNames, kLanguageTextCount, &texts)) return -1;
  std::lock_guard<std::mutex> hold(LanguageTextLock());
  for (int key = 0; key < kLanguageTextCount; ++key) base::CopyInto<wchar_t>(LanguageTexts[key], texts[key]);
  return 1;
}

void LoadLanguageNames() {
  // "en" and "ar" become language package codes even when the names table fails to parse; on that
  // failure LanguageNames is left as it was.
  LanguagePackageCodes.insert(L"en");
  LanguagePackageCodes.insert(L"ar");
  std::vector<std::wstring> names;
  if (!ParseTable(IDR_XML_LANGUAGE_NAMES, kLanguageNameKeyNames, kLanguageNameCount, &names)) return;
  for (int key = 0; key < kLanguageNameCount; ++key) base::CopyInto<wchar_t>(LanguageNames[key], names[key]);
}

