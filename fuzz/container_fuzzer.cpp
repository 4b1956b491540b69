// Feeds arbitrary bytes to the inflation helpers and the compressed-texture container.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/renderer/ZipUtils.h"

using engine::ZipUtils;

namespace {

void touch(const unsigned char* bytes, ssize_t length)
{
    unsigned sum = 0;
    for (ssize_t i = 0; i < length; ++i)
        sum += bytes[i];
    volatile unsigned sink = sum;
    (void)sink;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The key the enciphered seed files were made with.
    ZipUtils::setPvrEncryptionKey(0x0BADF00Du, 0x12345678u, 0x9ABCDEF0u, 0x0F1E2D3Cu);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const ssize_t length = static_cast<ssize_t>(size);
    // An exact copy, to check afterwards that the caller's bytes were left alone.
    unsigned char* copy = static_cast<unsigned char*>(std::malloc(size ? size : 1));
    std::memcpy(copy, data, size);

    unsigned char* out = nullptr;
    if (ZipUtils::isTXZBuffer(data, length)) {
        const ssize_t n = ZipUtils::inflateTXZBuffer(data, length, &out);
        if ((n > 0) != (out != nullptr))
            std::abort();
        if (out)
            touch(out, n);
        std::free(out);
        out = nullptr;
    }
    // A small first buffer so short inputs exercise the growth path too.
    const ssize_t hint = size ? 1 + data[0] : 1;
    const ssize_t n = ZipUtils::inflateMemoryWithHint(data, length, &out, hint);
    // An empty stream inflates to 0 bytes in a real buffer; any other output needs one.
    if (n < 0 || (n > 0 && !out))
        std::abort();
    if (out)
        touch(out, n);
    std::free(out);

    if (std::memcmp(copy, data, size) != 0)
        std::abort();
    std::free(copy);
    return 0;
}
