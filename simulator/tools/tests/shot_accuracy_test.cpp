#include "simulator/tools/shot_accuracy.h"

#include <gtest/gtest.h>

namespace st = simulator::tools;

namespace {

st::AccuracyShot Shot(const char* club, double truthSpeed, double speed, double h = 0,
                      double v = 10) {
    return {club, truthSpeed, 0, 10, true, speed, h, v};
}

}  // namespace

TEST(ShotAccuracy, MeansAreSignedAndEachShotCountsAgainstItsBand) {
    const auto clubs = st::SummariseAccuracy({
        Shot("Driver", 50, 51),            // +2 %
        Shot("Driver", 50, 47.4, 0.8),     // -5.2 %: outside; H 0.8 outside the tee's band
        Shot("Rough", 40, 40, 2.9, 10.9),  // H 2.9 within the rough's band, V +0.9
        Shot("Putter", 2.0, 2.5, 4.0),     // +0.5 m/s within; a putt's H is not banded
        Shot("Putter", 2.0, 1.3),          // -0.7 m/s outside
    });
    ASSERT_EQ(clubs.size(), 3u);
    EXPECT_EQ(clubs[0].club, "Driver");
    EXPECT_NEAR(clubs[0].speedError, -1.6, 1e-9);
    EXPECT_EQ(clubs[0].speedWithin, 1);
    EXPECT_EQ(clubs[0].hWithin, 1);
    EXPECT_FALSE(clubs[0].Holds({}));
    EXPECT_EQ(clubs[1].club, "Rough");
    EXPECT_EQ(clubs[1].hWithin, 1);
    EXPECT_EQ(clubs[1].vWithin, 1);
    EXPECT_TRUE(clubs[1].Holds({}));
    EXPECT_EQ(clubs[2].club, "Putter");
    EXPECT_NEAR(clubs[2].speedError, -0.1, 1e-9);
    EXPECT_EQ(clubs[2].speedWithin, 1);
    EXPECT_EQ(clubs[2].hWithin, 2);
    EXPECT_FALSE(clubs[2].Holds({}));
}

TEST(ShotAccuracy, AClubMissesOnAMeanOrAShotNotReported) {
    // Every shot within 5 %, but the mean 3 % off.
    auto clubs = st::SummariseAccuracy({Shot("Iron", 40, 41.2), Shot("Iron", 40, 41.2)});
    ASSERT_EQ(clubs.size(), 1u);
    EXPECT_EQ(clubs[0].speedWithin, 2);
    EXPECT_FALSE(clubs[0].Holds({}));
    // V's mean beyond a degree though every shot is within three.
    clubs = st::SummariseAccuracy({Shot("Iron", 40, 40, 0, 11.5), Shot("Iron", 40, 40, 0, 11.5)});
    EXPECT_FALSE(clubs[0].Holds({}));
    st::AccuracyShot missing = Shot("Iron", 40, 40);
    missing.reported = false;
    clubs = st::SummariseAccuracy({Shot("Iron", 40, 40), missing});
    EXPECT_EQ(clubs[0].reported, 1);
    EXPECT_FALSE(clubs[0].Holds({}));
    const std::string table = st::AccuracyTable(clubs);
    EXPECT_NE(table.find("Iron     1/2"), std::string::npos) << table;
    EXPECT_NE(table.find("MISSED"), std::string::npos) << table;
}

TEST(ShotAccuracy, ThePathCountsOnlyWhereACompletePathMeetsATruthWithADirection) {
    auto path = [](int truthPath, int found, double backSpin) {
        st::AccuracyShot s = Shot("Iron", 40, 40);
        s.truthPath = truthPath;
        s.path = found;
        s.backSpin = backSpin;
        return s;
    };
    const auto clubs = st::SummariseAccuracy({
        path(+1, +1, 5000),  // agrees
        path(-1, +1, 6000),  // the wrong way
        path(0, -1, 7000),   // a square truth has no direction
        path(-1, 0, 8000),   // no complete path found
    });
    ASSERT_EQ(clubs.size(), 1u);
    EXPECT_EQ(clubs[0].pathCompared, 2);
    EXPECT_EQ(clubs[0].pathAgrees, 1);
    EXPECT_NEAR(clubs[0].backSpin, 6500, 1e-9);
    // The path is no band: the club still holds.
    EXPECT_TRUE(clubs[0].Holds({}));
    const std::string table = st::AccuracyTable(clubs);
    EXPECT_NE(table.find(" 1/2 "), std::string::npos) << table;
}
