// Pure pieces of the update plan. Platform-free.
#pragma once

#include <cstdint>
#include <set>
#include <string>

// The plan key of a package: "<number>\<name>".
std::wstring PlanKey(int32_t packageNumber, const std::wstring& packageName);

// True when key holds "_<code>" as a language tag: not at the key's first
// position, and followed by the key's end or by a character that is not an
// ASCII letter ("3\pack_en.7z", "3\ui_ar_2.7z" are tagged; "3\data_engine.7z"
// is not).
bool HasLanguageTag(const std::wstring& key, const std::wstring& code);

// Drops every key of plan that carries the tag of one of otherCodes.
void DropLanguageKeys(std::set<std::wstring>* plan, const std::set<std::wstring>& otherCodes);
