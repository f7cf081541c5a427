/*
 * Builds plan keys of the form number, backslash, package name, and removes from a plan each key
 * tagged with any of a set of language codes.
 */
#include "startup/update_plan.h"

namespace {

bool IsAsciiLetter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }

}  // namespace

std::wstring PlanKey(int32_t packageNumber, const std::wstring& packageName) {
  return std::to_wstring(packageNumber) + L"\\" + packageName;
}

bool HasLanguageTag(const std::wstring& key, const std::wstring& code) {
  if (code.empty()) return false;
  const std::wstring tag = L"_" + code;
  for (size_t at = key.find(tag); at != std::wstring::npos; at = key.find(tag, at + 1)) {
    if (at == 0) continue;
    const size_t after = at + tag.size();
    if (after == key.size() || !IsAsciiLetter(key[after])) return true;
  }
  return false;
}

void DropLanguageKeys(std::set<std::wstring>* plan, const std::set<std::wstring>& otherCodes) {
  for (auto it = plan->begin(); it != plan->end();) {
    bool drop = false;
    for (const std::wstring& code : otherCodes) {
      if (HasLanguageTag(*it, code)) {
        drop = true;
        break;
      }
    }
    // Erase returns the following iterator, which keeps the walk valid.
    it = drop ? plan->erase(it) : std::next(it);
  }
}
