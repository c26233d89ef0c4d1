/*
 * Checks how GetAreaRect picks a club area: one pair per club type, with the putter's pair also
 * used for types outside the named ones (5 and -1). The second copy, set 100 further along x, is
 * used once the region has moved. The returned rectangle has state 0 even though copy 0 of each
 * pair was set to 1.
 */
#include "camera/main_camera.h"

#include <gtest/gtest.h>

namespace {

TEST(GetAreaRect, ChoosesThePairByClubTypeAndTheCopyByTheRegionMove) {
    CMainCamera camera;
    for (int area = 0; area < CMainCamera::kClubAreas; ++area) {
        camera.m_clubAreas[area][0].Set(area, 0, 60, 60);
        camera.m_clubAreas[area][1].Set(area + 100, 0, 60, 60);
        camera.m_clubAreas[area][0].m_state = 1;
    }
    struct Case {
        int clubType;
        int wantX;
    };
    for (const Case c : {Case{CLUB_DRIVER, 0}, Case{CLUB_IRON, 1}, Case{CLUB_ROUGH, 2},
                         Case{CLUB_BUNKER, 3}, Case{CLUB_PUTTER, 4}, Case{5, 4}, Case{-1, 4}}) {
        SCOPED_TRACE(c.clubType);
        const CRectT area = camera.GetAreaRect(c.clubType);
        EXPECT_EQ(area.m_x, c.wantX);
        EXPECT_EQ(area.m_state, 0);
    }
    camera.m_clubType = CLUB_BUNKER;
    EXPECT_EQ(camera.GetAreaRect().m_x, 3);
    // Once the move flag is set, the second copy is used both for the stored bunker type (3 + 100
    // = 103) and for a type passed in (iron, 101).
    camera.m_roiMoved = 1;
    EXPECT_EQ(camera.GetAreaRect().m_x, 103);
    EXPECT_EQ(camera.GetAreaRect(CLUB_IRON).m_x, 101);
}

}  // namespace
