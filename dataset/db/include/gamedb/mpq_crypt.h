// The crypt table, string hash and block decryption of the MPQ archive
// format, which the packed data base uses for its entry table. Platform-free.
#pragma once

#include <cstdint>

namespace gamedb {

constexpr unsigned kCryptTableSize = 0x500;  // five tables of 256

// The table is made by the compiler: nothing to build (kept for callers).
void PrepareCryptTable();
// The table.
const uint32_t* CryptTable();

// The format's string hash over the text upper-cased (letters a to z), with
// the given table offset (0x000, 0x100, ... 0x400).
uint32_t HashString(const char* text, unsigned tableOffset);

// Deciphers count words in place, starting from key.
void DecryptBlock(uint32_t* words, int count, uint32_t key);

// The fixed key every entry of the packed data base is enciphered with (the
// same in the tool that writes packs).
constexpr uint32_t kPackEntryKey = 0x8E4D2A71u;

}  // namespace gamedb
