/*
 * Maps private anonymous read-write pages, which the system supplies zero-filled, and unmaps them
 * again.
 */
#include "platform/zeroed_pages.h"

#include <sys/mman.h>

namespace platform::zeroed_pages {

void* Map(std::size_t bytes) {
    void* pages = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // Failure comes back as MAP_FAILED, not null; callers get null instead.
    return pages == MAP_FAILED ? nullptr : pages;
}

void Unmap(void* pages, std::size_t bytes) {
    if (pages != nullptr) munmap(pages, bytes);
}

}  // namespace platform::zeroed_pages
