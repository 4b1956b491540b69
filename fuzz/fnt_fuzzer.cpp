// Feeds arbitrary bytes to the bitmap-font reader, text and binary ("BMF") alike, and walks
// whatever it accepted.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/2d/text/BMFontConfiguration.h"
#include "engine/base/FileUtils.h"

using engine::BMFontConfiguration;

namespace {

// A file lookup that finds nothing, so page names resolve without touching the disk.
class NoFiles : public engine::FileUtils
{
public:
    std::string getWritablePath() const override { return "/nonexistent/"; }

protected:
    bool isFileExistInternal(const std::string&) const override { return false; }
};

engine::FileUtils* makeFiles()
{
    return new NoFiles();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    engine::FileUtils::setFactory(makeFiles);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exact-size copy, so reading one byte past the input is caught.
    auto* bytes = static_cast<unsigned char*>(std::malloc(size ? size : 1));
    std::memcpy(bytes, data, size);

    auto* config = new BMFontConfiguration();
    const bool parsed = config->parseConfigData(bytes, size, "/fonts/fuzz.fnt");
    if (parsed == config->getCharacterSet().empty())
        std::abort();

    unsigned sum = 0;
    float extent = 0.0f;
    for (const engine::BMFontDef& def : config->getFontDefs()) {
        // Letters are 16-bit; nothing larger may come through.
        if (def.charID >= 0x10000 || !config->getCharacterSet().count(def.charID))
            std::abort();
        if (config->getFontDef(def.charID) == nullptr)
            std::abort();
        sum += static_cast<unsigned>(def.xAdvance);
        extent += def.rect.size.width + def.rect.size.height;
    }
    if (config->getFontDefs().size() != config->getCharacterSet().size())
        std::abort();
    for (size_t i = 0; i + 1 < size && i < 64; i += 2)
        sum += static_cast<unsigned>(config->getKerningAmount(bytes[i], bytes[i + 1]));
    sum += static_cast<unsigned>(config->getAtlasName().size());
    volatile unsigned sink = sum;
    volatile float extentSink = extent;
    (void)sink;
    (void)extentSink;

    config->release();
    std::free(bytes);
    return 0;
}
