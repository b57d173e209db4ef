#pragma once

#include <cstdint>
#include <map>
#include <string>

// Extensions (lower-case, without the dot) mapped to 1 when files with them are accepted.
// Filled once by BuildFormatTable(), read-only afterwards; window thread only.
extern std::map<std::string, int32_t> g_formatTable;

// Fills g_formatTable with the fixed list of accepted extensions (122 keys, all 1).
void BuildFormatTable();

// Value stored for an exactly matching key; 0 when the key is absent (never inserts it).
int32_t LookupFormat(const std::string& key);
