/*
 * Holds one malloc'ed byte block with an int32_t size. Copies duplicate the bytes. Moves hand the
 * block over and leave the source empty. Every replacement frees the old block through release, so
 * the object always owns at most one block.
 */
#include "engine/base/Data.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace engine {

const Data Data::Null;

namespace {

bool sizeFits(ssize_t size)
{
    // Zero and negative sizes mean empty, and sizes above INT32_MAX cannot be stored in the
    // int32_t size.
    return size > 0 && size <= std::numeric_limits<int32_t>::max();
}

} // namespace

Data::Data()
    : _bytes(nullptr)
    , _size(0)
{
}

Data::Data(const Data& other)
    : Data()
{
    copy(other._bytes, other._size);
}

Data::Data(Data&& other) noexcept
    : _bytes(other._bytes)
    , _size(other._size)
{
    other._bytes = nullptr;
    other._size = 0;
}

Data::~Data()
{
    release();
}

Data& Data::operator=(const Data& other)
{
    // Self-assignment is skipped; copy copies before it frees, so it would still give the same
    // bytes.
    if (this != &other)
        copy(other._bytes, other._size);
    return *this;
}

Data& Data::operator=(Data&& other) noexcept
{
    if (this != &other)
    {
        release();
        _bytes = other._bytes;
        _size = other._size;
        other._bytes = nullptr;
        other._size = 0;
    }
    return *this;
}

void Data::copy(const unsigned char* bytes, ssize_t size)
{
    // Copy before freeing: `bytes` may point into the block we hold.
    unsigned char* block = nullptr;
    // On bad input or a failed allocation the old contents are still released, which leaves the
    // object empty rather than unchanged.
    if (bytes && sizeFits(size)) {
        block = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(size)));
        if (block)
            std::memcpy(block, bytes, static_cast<size_t>(size));
    }
    release();
    if (!block)
        return;
    _bytes = block;
    _size = static_cast<int32_t>(size);
}

void Data::fastSet(unsigned char* bytes, ssize_t size)
{
    // Re-adopting the block already held only updates the size, because releasing first would free
    // the very block being adopted.
    if (bytes == _bytes)
    {
        _size = bytes && sizeFits(size) ? static_cast<int32_t>(size) : 0;
        return;
    }
    release();
    if (bytes && !sizeFits(size))
    {
        // The block is ours now; a size that cannot be held would leak it.
        std::free(bytes);
        return;
    }
    _bytes = bytes;
    _size = bytes ? static_cast<int32_t>(size) : 0;
}

void Data::release()
{
    std::free(_bytes);
    _bytes = nullptr;
    _size = 0;
}

} // namespace engine
