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
    auto path = [](int truthPath, double h, const char* found, double backSpin) {
        st::AccuracyShot s = Shot("Iron", 40, 40);
        s.truthPath = truthPath;
        s.truthH = h;
        s.hAngle = h;
        s.path = found;
        s.backSpin = backSpin;
        return s;
    };
    const auto clubs = st::SummariseAccuracy({
        path(+1, 2, "In->Out(Draw)", 5000),  // as expected
        path(-1, -2, "Hook", 6000),          // the direction lost
        path(0, -2, "Out->In(Hook)", 7000),  // a square truth is not judged
        path(-1, -2, "", 8000),              // no complete path found
    });
    ASSERT_EQ(clubs.size(), 1u);
    EXPECT_EQ(clubs[0].pathCompared, 2);
    EXPECT_EQ(clubs[0].pathAgrees, 1);
    EXPECT_NEAR(clubs[0].backSpin, 6500, 1e-9);
    // The path has a band of its own: the club's other bands still hold.
    EXPECT_TRUE(clubs[0].Holds({}));
    EXPECT_FALSE(clubs[0].PathHolds({}));
    const std::string table = st::AccuracyTable(clubs);
    EXPECT_NE(table.find(" 1/2* "), std::string::npos) << table;
}

TEST(ShotAccuracy, APathHoldsAtNineInTenNamedAsExpected) {
    st::ClubAccuracy club;
    club.pathCompared = 10;
    club.pathAgrees = 9;
    EXPECT_TRUE(club.PathHolds({}));
    club.pathAgrees = 8;
    EXPECT_FALSE(club.PathHolds({}));
    club = {};
    EXPECT_TRUE(club.PathHolds({}));  // nothing compared
}

TEST(ShotAccuracy, TheExpectedPathNameFollowsTheHeadsRunOnTheImageAndTheStart) {
    struct Case {
        int truthPath;
        bool leftHanded;
        double h;
        const char* name;
    };
    const Case cases[] = {
        {+1, false, 3, "In->Out(Draw)"},  // right-hander, run and start to the right
        {-1, false, -3, "Out->In(Hook)"},
        {+1, false, -1, "Hook"},  // run and start on opposite sides: the start alone
        {-1, false, 2, "Slice"},
        {-1, true, 2, "In->Out(Slice)"},  // a left-hander's out-to-in runs to the right
        {+1, true, -2, "Out->In(Fade)"},
        {+1, true, 3, "Slice"},
        {-1, true, -3, "Hook"},
        {+1, false, 0, "Hook"},
        {0, false, 3, ""},  // square: not judged
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.truthPath << " " << c.leftHanded << " " << c.h);
        EXPECT_EQ(st::ExpectedClubPath(c.truthPath, c.leftHanded, c.h), c.name);
    }
}
