// The model factory: one row per model class, each product id in one row only, the open
// ordinal's groups and the A/B-variant models read off the rows, and every row's products on
// one driver group.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "interface/CameraFactory.h"
#include "platform/usb/driver_groups.h"

namespace {

TEST(Factory, EveryProductIdStandsInOneRow) {
    const std::vector<FactoryModel> models = FactoryModels();
    // 25 model classes hold 35 product ids in all; emplace returns false on a repeated id, so a
    // product in two rows fails at its second row.
    EXPECT_EQ(models.size(), 25u);
    std::map<std::uint16_t, std::string> owner;
    for (const FactoryModel& m : models) {
        SCOPED_TRACE(m.modelClass);
        ASSERT_FALSE(m.productIds.empty());
        for (std::uint16_t id : m.productIds)
            EXPECT_TRUE(owner.emplace(id, m.modelClass).second) << std::hex << id;
        // The driver binds the products of one model class to one group.
        const auto group = platform::usb::GroupOf(platform::usb::kCameraVendorId, m.productIds[0]);
        ASSERT_TRUE(group);
        for (std::uint16_t id : m.productIds)
            EXPECT_EQ(platform::usb::GroupOf(platform::usb::kCameraVendorId, id), group);
    }
    EXPECT_EQ(owner.size(), 35u);
    // 0x120C stands in no row; the tests below expect it to be its own group and not to be made.
    EXPECT_EQ(owner.count(0x120C), 0u);
}

TEST(Factory, TheModelClasses) {
    // Comparing whole sets fails on a missing class and on an extra one; the 25 names match the
    // row count above.
    std::set<std::string> classes;
    for (const FactoryModel& m : FactoryModels()) classes.insert(m.modelClass);
    EXPECT_EQ(classes,
              (std::set<std::string>{
                  "CCameraS030MC",   "CCameraS034MC",   "CCameraS035MC",   "CCameraS035MM",
                  "CCameraS071MC",   "CCameraS094MC",   "CCameraS120MC",   "CCameraS120MC_S",
                  "CCameraS120MM",   "CCameraS120MM_S", "CCameraS128MC",   "CCameraS130MM",
                  "CCameraS136MC",   "CCameraS174MC",   "CCameraS174MC_C", "CCameraS174MM",
                  "CCameraS174MM_C", "CCameraS178MC",   "CCameraS178MC_C", "CCameraS185MC",
                  "CCameraS185MC_C", "CCameraS224MC",   "CCameraS224MC_C", "CCameraS226MC",
                  "CCameraS290MC"}));
}

TEST(Factory, TheOpenOrdinalsGroupsAreTheRows) {
    struct Case {
        std::uint16_t a, b;
        bool same;
    };
    // Each case pairs two ids with whether SameModelGroup puts them together: ids of one row are,
    // ids of different rows are not, and an id is with itself even when, like 0x120C, it has no
    // row.
    for (auto c :
         {Case{0x174B, 0x174E, true}, Case{0x174F, 0x174B, true}, Case{0x174A, 0x174B, false},
          Case{0x174D, 0x174B, false}, Case{0x136A, 0x136D, true}, Case{0x034A, 0x034C, true},
          Case{0x035A, 0x035B, false}, Case{0x035B, 0x035F, true}, Case{0x120C, 0x120C, true},
          Case{0x120A, 0x120B, false}}) {
        SCOPED_TRACE(testing::Message() << std::hex << c.a << " " << c.b);
        EXPECT_EQ(SameModelGroup(c.a, c.b), c.same);
    }
}

TEST(Factory, ARowOfSeveralProductsIsAnABVariantModel) {
    struct Case {
        std::uint16_t productId;
        bool made, abVariant;
    };
    for (auto c : {Case{0x174E, true, true}, Case{0x174A, true, false}, Case{0x174C, true, false},
                   Case{0x136C, true, true}, Case{0x035E, true, true}, Case{0x030A, true, false},
                   Case{0x185A, true, false}, Case{0x226A, true, false}, Case{0x034B, true, true},
                   Case{0x120C, false, false}}) {
        SCOPED_TRACE(testing::Message() << std::hex << c.productId);
        // made.camera is expected null only for the id with no row, and abVariant true only for
        // ids whose row lists several products.
        const MadeCamera made = MakeCameraForProductId(c.productId);
        EXPECT_EQ(made.camera != nullptr, c.made);
        EXPECT_EQ(made.abVariant, c.abVariant);
    }
}

}  // namespace
