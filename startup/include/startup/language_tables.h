// play's language tables: XML resources of type "XML" (language 2052) parsed
// into LanguageTexts and LanguageNames (play_state.h).
#pragma once

#include <cstddef>
#include <string>

#include "startup/resource_ids.h"

constexpr size_t kXmlTableBufferBytes = 4864;  // a table must stay below this

// Copies the whole resource (type "XML", this program's module) into buffer
// and zero-terminates it. False when it is missing, empty, cannot be loaded,
// or does not fit bufferSize with its terminator.
bool LoadXmlResource(int id, char* buffer, size_t bufferSize);

// Resource id of the table for a language index (any index outside 0..3: English).
int LanguageTableResource(int index);

// Fills LanguageTexts from the table of index (under the text lock). 1 on
// success; -1 when the resource cannot be read, does not parse, lacks a key
// or holds a text of more than kTextBufChars - 1 characters: the buffers are
// then left as they were.
int LoadLanguageTable(int index);

// Puts "en" and "ar" into LanguagePackageCodes, then fills LanguageNames from
// the names table; the names are left as they were when it cannot be read.
void LoadLanguageNames();

