#pragma once
// A per-camera buffer of zeroed elements, owned and freed with the camera object.
//
// Each buffer is an anonymous memory mapping of its own: its pages are the kernel's zero
// pages until something writes them, and no allocator (nor a sanitizer's) zeroes them by
// writing. So a camera object made only to answer a property query costs the memory it
// touches, not its full-sensor sizes (over a gigabyte for the largest sensors). It reads as a
// pointer (m_workFrame[i], memcpy(m_workFrame, ...)), as the camera code uses it.
#include <cstddef>
#include <memory>
#include <new>

#include "platform/zeroed_pages.h"

template <class T>
class ZeroedBuffer {
  public:
    ZeroedBuffer() = default;
    // Throws std::bad_alloc when the memory cannot be had; the factory turns that into "no
    // camera object".
    explicit ZeroedBuffer(std::size_t count)
        : m_data(static_cast<T*>(platform::zeroed_pages::Map(Bytes(count))), Unmap{Bytes(count)}),
          m_count(count) {
        if (m_data == nullptr) throw std::bad_alloc();
    }

    T* get() const { return m_data.get(); }
    operator T*() const { return m_data.get(); }
    std::size_t size() const { return m_count; }

  private:
    static std::size_t Bytes(std::size_t count) {
        if (count > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
        return count > 0 ? count * sizeof(T) : sizeof(T);
    }
    struct Unmap {
        std::size_t bytes = 0;
        void operator()(T* p) const { platform::zeroed_pages::Unmap(p, bytes); }
    };
    std::unique_ptr<T, Unmap> m_data;
    std::size_t m_count = 0;
};
