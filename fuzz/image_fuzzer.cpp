// Feeds arbitrary bytes through the whole image path: unwrapping, detection and every decoder.
#include <cstddef>
#include <cstdint>

#include "engine/base/Configuration.h"
#include "engine/renderer/Image.h"
#include "engine/renderer/ZipUtils.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The key the enciphered seed files were made with, so their bodies decipher.
    engine::ZipUtils::setPvrEncryptionKey(0x0BADF00Du, 0x12345678u, 0x9ABCDEF0u, 0x0F1E2D3Cu);
    engine::Configuration::getInstance();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    engine::Image image;
    if (image.initWithImageData(data, static_cast<ssize_t>(size))) {
        // Read every byte the image claims, so any short allocation shows up.
        unsigned sum = 0;
        for (ssize_t i = 0; i < image.getDataLen(); ++i)
            sum += image.getData()[i];
        for (int i = 0; i < image.getNumberOfMipmaps(); ++i) {
            const engine::MipmapInfo& level = image.getMipmaps()[i];
            for (int j = 0; j < level.len; ++j)
                sum += level.address[j];
        }
        volatile unsigned sink = sum;
        (void)sink;
    }
    return 0;
}
