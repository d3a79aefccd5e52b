// Anonymous mappings: mremap moves page tables instead of bytes, so doubling
// the capacity costs nothing per byte already read; large pages cut the
// number of page faults for multi-megabyte bodies.  Capacity is address
// space only: pages are committed when they are first written.
#include "platform/byte_buffer.h"

#include <sys/mman.h>

#include <new>
#include <utility>

namespace tavimor::platform {

namespace {
constexpr std::size_t first_capacity = std::size_t{1} << 20;
constexpr std::size_t large_pages_from = std::size_t{4} << 20;
}  // namespace

ByteBuffer::~ByteBuffer() {
    if (data_ != nullptr) munmap(data_, capacity_);
}

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
    if (this != &other) {
        if (data_ != nullptr) munmap(data_, capacity_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

char* ByteBuffer::tail(std::size_t n) {
    if (capacity_ - size_ >= n && data_ != nullptr) return data_ + size_;
    std::size_t capacity = capacity_ == 0 ? first_capacity : capacity_;
    while (capacity - size_ < n) {
        if (capacity > (static_cast<std::size_t>(-1) >> 2)) throw std::bad_alloc();
        capacity *= 2;
    }
    void* p;
    if (data_ == nullptr)
        p = mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    else
        p = mremap(data_, capacity_, capacity, MREMAP_MAYMOVE);
    if (p == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<char*>(p);
    capacity_ = capacity;
    if (capacity_ >= large_pages_from) madvise(data_, capacity_, MADV_HUGEPAGE);
    return data_ + size_;
}

}  // namespace tavimor::platform
