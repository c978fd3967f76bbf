/*
 * Owns one block of memory, from mmap at 4 MiB and above, from new[] below that. mapped_ records
 * which, since Release must give the block back the same way; a move hands over all three fields
 * and leaves the source empty.
 */
#include "engine/base/byte_buffer.h"

#include <sys/mman.h>

#include <new>
#include <utility>

namespace br {
namespace {

constexpr std::size_t kMapFrom = 4u << 20;

}  // namespace

ByteBuffer::ByteBuffer(std::size_t size) : size_(size) {
    if (size >= kMapFrom) {
        void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) {
            throw std::bad_alloc();
        }
        (void)::madvise(p, size, MADV_HUGEPAGE);
        data_ = static_cast<char*>(p);
        mapped_ = true;
    } else {
        data_ = new char[size];
    }
}

ByteBuffer::~ByteBuffer() {
    Release();
}

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, false)) {}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
    if (this != &other) {
        // Has to come before size_ is overwritten: munmap needs the old block's length.
        Release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mapped_ = std::exchange(other.mapped_, false);
    }
    return *this;
}

// Resets data_ alone, so a caller that keeps the object must set size_ and mapped_ anew.
void ByteBuffer::Release() {
    if (data_ == nullptr) {
        return;
    }
    if (mapped_) {
        ::munmap(data_, size_);
    } else {
        delete[] data_;
    }
    data_ = nullptr;
}

}  // namespace br
