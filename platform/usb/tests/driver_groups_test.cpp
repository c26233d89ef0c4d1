/*
 * Tests the driver-group table and its GUID parser. The parser must take the braced lowercase form
 * and the bare uppercase form as the same value and refuse malformed text. The table must bind
 * each listed model product id to exactly one group, and GroupOf and ProductIdsOf must agree with
 * each other. A few models must land at known group indices, and unknown vendors or products must
 * map to no group.
 */
#include "platform/usb/driver_groups.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace platform::usb;

TEST(Guid, ParsesTheDriverFormAndRefusesTheRest) {
    auto g = ParseGuid("{c5b27530-3592-4e87-9e99-c2bafd5e5692}");
    ASSERT_TRUE(g);
    EXPECT_EQ(g->data1, 0xc5b27530u);
    EXPECT_EQ(g->data2, 0x3592);
    EXPECT_EQ(g->data3, 0x4e87);
    EXPECT_EQ(g->data4[0], 0x9e);
    EXPECT_EQ(g->data4[7], 0x92);
    // Leaving out the braces and using uppercase hex gives an equal value.
    EXPECT_EQ(ParseGuid("C5B27530-3592-4E87-9E99-C2BAFD5E5692"), g);
    // In order: empty, one hex digit short, one digit too many, a wrong separator, a non-hex
    // digit, and parentheses instead of braces.
    for (const char* bad :
         {"", "{c5b27530-3592-4e87-9e99-c2bafd5e569}", "{c5b27530-3592-4e87-9e99-c2bafd5e56921}",
          "{c5b27530_3592-4e87-9e99-c2bafd5e5692}", "{c5b2753g-3592-4e87-9e99-c2bafd5e5692}",
          "(c5b27530-3592-4e87-9e99-c2bafd5e5692)"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(ParseGuid(bad));
    }
}

TEST(DriverGroups, EveryModelProductBindsToExactlyOneGroup) {
    const std::uint16_t models[] = {0x030A, 0x034A, 0x034B, 0x034C, 0x035A, 0x035C, 0x035D,
                                    0x035B, 0x035E, 0x035F, 0x071A, 0x094A, 0x120A, 0x120B,
                                    0x120D, 0x120E, 0x128A, 0x130A, 0x136A, 0x136C, 0x136D,
                                    0x174A, 0x174B, 0x174E, 0x174F, 0x174C, 0x174D, 0x178A,
                                    0x178B, 0x185A, 0x185B, 0x224A, 0x224B, 0x226A, 0x290A};
    std::multiset<std::uint16_t> bound;
    for (const Guid& group : kDriverGroups)
        for (std::uint16_t id : ProductIdsOf(group)) bound.insert(id);
    // Because the total equals the number of models and each model counts exactly once, the groups
    // hold no id outside this list and none twice.
    EXPECT_EQ(bound.size(), std::size(models));
    for (std::uint16_t id : models) {
        SCOPED_TRACE(id);
        EXPECT_EQ(bound.count(id), 1u);
        auto group = GroupOf(kCameraVendorId, id);
        ASSERT_TRUE(group);
        auto ids = ProductIdsOf(*group);
        EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end());
    }
}

TEST(DriverGroups, ModelsWithTheirOwnDriverAndTheDefault) {
    struct Case {
        std::uint16_t productId;
        std::size_t group;
    };
    // Each group field is an index into kDriverGroups, and DriverGroupIndex must give it back;
    // 0x136C and 0x290A share group 9.
    for (auto c : {Case{0x120A, 0}, Case{0x120B, 1}, Case{0x130A, 2}, Case{0x035F, 3},
                   Case{0x035C, 4}, Case{0x030A, 5}, Case{0x034C, 6}, Case{0x120D, 7},
                   Case{0x120E, 8}, Case{0x136C, 9}, Case{0x290A, 9}}) {
        SCOPED_TRACE(c.productId);
        EXPECT_EQ(GroupOf(kCameraVendorId, c.productId), kDriverGroups[c.group]);
        EXPECT_EQ(DriverGroupIndex(kDriverGroups[c.group]), c.group);
    }
    EXPECT_EQ(kDefaultDriverGroup, MakeGuid("{c5b27530-3592-4e87-9e99-c2bafd5e5692}"));
}

TEST(DriverGroups, UnknownDevicesBelongNowhere) {
    // 0x120C lies between the bound ids 0x120B and 0x120D yet is unbound. A bound product id under
    // another vendor is unbound too, so the vendor is checked.
    EXPECT_FALSE(GroupOf(kCameraVendorId, 0x120C));
    EXPECT_FALSE(GroupOf(0x1234, 0x136A));
    Guid unknown = MakeGuid("{00000000-0000-0000-0000-000000000000}");
    EXPECT_FALSE(DriverGroupIndex(unknown));
    EXPECT_TRUE(ProductIdsOf(unknown).empty());
}

}  // namespace
