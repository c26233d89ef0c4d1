#pragma once
// Memory of zero pages: an anonymous private mapping, whose pages stay the kernel's shared
// zero page until something writes them. A large buffer costs only what is touched of it.
#include <cstddef>

namespace platform::zeroed_pages {

// `bytes` (at least one) of zero pages, or null when they cannot be had; Unmap gives them
// back.
void* Map(std::size_t bytes);
// Gives back what Map returned for the same `bytes`; a null `pages` does nothing.
void Unmap(void* pages, std::size_t bytes);

}  // namespace platform::zeroed_pages
