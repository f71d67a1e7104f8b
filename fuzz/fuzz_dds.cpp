// Fuzz target for the DDS decoder: any bytes either decode or are rejected
// with EBadData; anything else (a crash, a sanitizer report, another
// exception) is a finding. No GL is involved.
#include "platform/Errors.h"
#include "textures/DDS.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        const TDdsImage image = DecodeDds(data, size);
        // Touch every level so a level that claims more bytes than it holds
        // shows up under the sanitizers.
        volatile uint8_t sink = 0;
        for (const TDdsLevel& level : image.Levels)
            if (!level.Data.empty())
                sink = sink ^ level.Data.front() ^ level.Data.back();
    } catch (const EBadData&) {
    }
    return 0;
}
