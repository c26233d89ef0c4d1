#pragma once
// A per-camera buffer of zeroed elements, owned and freed with the camera object.
//
// Large buffers come straight from the allocator as zero pages: nothing writes them until a
// frame does, so a camera object made only to answer a property query stays cheap. It reads
// as a pointer (m_workFrame[i], memcpy(m_workFrame, ...)), as the camera code uses it.
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>

template <class T>
class ZeroedBuffer {
  public:
    ZeroedBuffer() = default;
    // Throws std::bad_alloc when the memory cannot be had; the factory turns that into "no
    // camera object".
    explicit ZeroedBuffer(std::size_t count)
        : m_data(static_cast<T*>(std::calloc(count > 0 ? count : 1, sizeof(T)))), m_count(count) {
        if (m_data == nullptr) throw std::bad_alloc();
    }

    T* get() const { return m_data.get(); }
    operator T*() const { return m_data.get(); }
    std::size_t size() const { return m_count; }

  private:
    struct Free {
        void operator()(T* p) const { std::free(p); }
    };
    std::unique_ptr<T, Free> m_data;
    std::size_t m_count = 0;
};
