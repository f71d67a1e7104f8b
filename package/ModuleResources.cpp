/*
 * Keeps one process-wide map from type and name to bytes; registering and finding both upper-case
 * the two parts of the key, so "tpackage" and "TPACKAGE" reach the same entry.
 */
#include "ModuleResources.h"

#include "platform/AsciiText.h"

#include <map>
#include <utility>

namespace {

using TResourceKey = std::pair<std::string, std::string>;

std::map<TResourceKey, std::vector<uint8_t>>& Resources() {
    static std::map<TResourceKey, std::vector<uint8_t>> resources;
    return resources;
}

} // namespace

void RegisterModuleResource(const std::string& pResType, const std::string& pResName, std::vector<uint8_t> pBytes) {
    Resources()[{AsciiUpper(pResType), AsciiUpper(pResName)}] = std::move(pBytes);
}

const std::vector<uint8_t>* FindModuleResource(const std::string& pResType, const std::string& pResName) {
    auto it = Resources().find({AsciiUpper(pResType), AsciiUpper(pResName)});
    // Points into the map itself, so registering the same key again changes the bytes the caller
    // sees.
    return it == Resources().end() ? nullptr : &it->second;
}
