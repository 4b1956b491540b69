// Feeds arbitrary bytes through the whole image path: unwrapping, detection and every decoder.
#include <cstddef>
#include <cstdint>

#include "engine/base/Configuration.h"
#include "engine/renderer/Image.h"
#include "engine/renderer/ZipUtils.h"

namespace {

void touch(const unsigned char* bytes, ssize_t length, ssize_t fullReadLimit, unsigned& sum)
{
    if (length <= 0)
        return;
    if (length > fullReadLimit) {
        sum += bytes[0] + bytes[length - 1];
        return;
    }
    for (ssize_t i = 0; i < length; ++i)
        sum += bytes[i];
}

} // namespace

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
        // Read the bytes the image claims, so a short allocation shows up. A short run-length
        // file may declare a picture of hundreds of megabytes: there the two ends suffice.
        constexpr ssize_t kFullReadLimit = 16 << 20;
        unsigned sum = 0;
        touch(image.getData(), image.getDataLen(), kFullReadLimit, sum);
        for (int i = 0; i < image.getNumberOfMipmaps(); ++i)
            touch(image.getMipmaps()[i].address, image.getMipmaps()[i].len, kFullReadLimit, sum);
        volatile unsigned sink = sum;
        (void)sink;
    }
    return 0;
}
