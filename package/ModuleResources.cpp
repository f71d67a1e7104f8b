#include "ModuleResources.h"

#include <map>
#include <utility>

namespace {

std::string UpperAscii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

using TResourceKey = std::pair<std::string, std::string>;

std::map<TResourceKey, std::vector<uint8_t>>& Resources() {
    static std::map<TResourceKey, std::vector<uint8_t>> resources;
    return resources;
}

} // namespace

void RegisterModuleResource(const std::string& pResType, const std::string& pResName, std::vector<uint8_t> pBytes) {
    Resources()[{UpperAscii(pResType), UpperAscii(pResName)}] = std::move(pBytes);
}

const std::vector<uint8_t>* FindModuleResource(const std::string& pResType, const std::string& pResName) {
    auto it = Resources().find({UpperAscii(pResType), UpperAscii(pResName)});
    return it == Resources().end() ? nullptr : &it->second;
}
