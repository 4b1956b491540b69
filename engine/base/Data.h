#pragma once

#include <cstdint>
#include <sys/types.h>

namespace engine {

// An owned byte buffer for whole-file contents. The block comes from malloc and is
// released with free, so buffers from C decoders can be adopted without copying.
class Data
{
public:
    static const Data Null;

    Data();
    Data(const Data& other);
    Data(Data&& other) noexcept;
    ~Data();

    Data& operator=(const Data& other);
    Data& operator=(Data&& other) noexcept;

    // Replaces the contents with a copy; a size below 1 (or beyond 2 GiB) leaves it empty.
    void copy(const unsigned char* bytes, ssize_t size);
    // Adopts a malloc'ed block without copying; whatever was held before is freed.
    void fastSet(unsigned char* bytes, ssize_t size);

    bool isNull() const { return _bytes == nullptr || _size == 0; }
    unsigned char* getBytes() const { return _bytes; }
    int32_t getSize() const { return _size; }

private:
    void release();

    unsigned char* _bytes;
    int32_t _size;
};

} // namespace engine
