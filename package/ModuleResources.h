// Resources of the program's own module. On Windows they are linked into the
// executable and found by type and name; here whoever embeds a block of bytes
// (the program at start-up, a test) registers it once, and lookups find it by
// type and name, ignoring the case of ASCII letters as resource lookups do.
// Not thread-safe: register before anything looks resources up.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Adds a resource, or replaces the bytes of one of the same type and name.
void RegisterModuleResource(const std::string& pResType, const std::string& pResName, std::vector<uint8_t> pBytes);

// The bytes of a registered resource, or null when there is none.
const std::vector<uint8_t>* FindModuleResource(const std::string& pResType, const std::string& pResName);
