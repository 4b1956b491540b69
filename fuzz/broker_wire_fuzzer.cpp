// Feeds arbitrary bytes to the match broker's frame reader and message decoder as one client
// stream. Every frame that decodes must encode back to exactly the bytes it came from, so the
// decoder accepts nothing the encoder would not write.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "broker/wire/BrokerWire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    brokerwire::FrameReader reader;
    // The first byte picks how the stream is cut into reads, as a socket would deliver it.
    const size_t chunk = size > 0 ? 1 + data[0] % 64 : 1;
    std::vector<uint8_t> body;
    for (size_t at = 0; at < size;) {
        const size_t n = size - at < chunk ? size - at : chunk;
        reader.append(data + at, n);
        at += n;
        for (;;) {
            auto result = reader.next(body);
            if (result == brokerwire::FrameReader::Result::NeedMore)
                break;
            if (result == brokerwire::FrameReader::Result::TooLong)
                return 0;
            brokerwire::Message m;
            if (!brokerwire::decode(body.data(), body.size(), m))
                continue;
            std::vector<uint8_t> again = brokerwire::encode(m);
            if (again.size() != body.size() + brokerwire::kFrameHeaderBytes ||
                std::memcmp(again.data() + brokerwire::kFrameHeaderBytes, body.data(), body.size()) != 0)
                std::abort();
        }
    }
    return 0;
}
