// A growable byte buffer for very large inputs (request bodies of many
// megabytes): it grows in place or by remapping pages, never by copying what
// it already holds, and uses large pages once it is big.
#pragma once

#include <cstddef>
#include <string_view>

namespace tavimor::platform {

class ByteBuffer {
public:
    ByteBuffer() = default;
    ~ByteBuffer();
    ByteBuffer(ByteBuffer&& other) noexcept;
    ByteBuffer& operator=(ByteBuffer&& other) noexcept;
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;

    // Room for at least n more bytes after the end; throws std::bad_alloc
    // when the address space cannot be had.  Room that is never written
    // costs no memory.
    char* tail(std::size_t n);
    // Marks n bytes written at tail() as part of the content.
    void grow(std::size_t n) { size_ += n; }

    std::size_t size() const { return size_; }
    char* data() { return data_; }
    std::size_t room() const { return capacity_ - size_; }
    std::string_view view() const { return {data_ == nullptr ? "" : data_, size_}; }

private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace tavimor::platform
