/*
 * Tests platform::zeroed_pages on a 1 GiB mapping: it reads as zeros and is writable, and mincore
 * shows that only the page written becomes resident. A size that cannot be had maps to null.
 */
#include "platform/zeroed_pages.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <limits>

namespace {

// mincore fills one state byte for the single page at `page`; bit 0 set means that page is in
// memory.
bool Resident(const unsigned char* page, std::size_t pageBytes) {
    unsigned char state = 0;
    EXPECT_EQ(::mincore(const_cast<unsigned char*>(page), pageBytes, &state), 0);
    return (state & 1) != 0;
}

// A gigabyte, as the largest sensors' buffers ask, of which only the written page is memory.
TEST(ZeroedPages, AreZeroWritableAndCostOnlyWhatIsWritten) {
    const std::size_t pageBytes = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t bytes = std::size_t{1} << 30;
    auto* pages = static_cast<unsigned char*>(platform::zeroed_pages::Map(bytes));
    ASSERT_NE(pages, nullptr);
    // bytes / 2 is 512 MiB, a multiple of the page size, so `written` starts a page, as mincore
    // requires.
    unsigned char* written = pages + bytes / 2;
    EXPECT_FALSE(Resident(written, pageBytes));
    written[7] = 0x5A;
    EXPECT_TRUE(Resident(written, pageBytes));
    // The last page, far from the written one, is still not resident.
    EXPECT_FALSE(Resident(pages + bytes - pageBytes, pageBytes));
    EXPECT_EQ(written[7], 0x5A);
    EXPECT_EQ(written[6], 0);
    EXPECT_EQ(pages[0], 0);
    EXPECT_EQ(pages[bytes - 1], 0);
    platform::zeroed_pages::Unmap(pages, bytes);
}

TEST(ZeroedPages, MoreThanCanBeHadIsNull) {
    // Half of size_t's range cannot be mapped, so Map must give null.
    EXPECT_EQ(platform::zeroed_pages::Map(std::numeric_limits<std::size_t>::max() / 2), nullptr);
    platform::zeroed_pages::Unmap(nullptr, 4096);  // nothing to give back
}

}  // namespace
