// Club-area detection: before it tracks a ball, a camera that is not in putter mode watches
// the four club areas at once; a ball that stays in exactly one of them sets the club type,
// balls in several are reported to the golf client and watched on.
#include "camera/main_camera.h"
#include "platform/debug_log.h"
#include "saturating_counter.h"
#include "tracking/ball_scan.h"

namespace dl = platform::debug_log;

namespace {

// The areas in the order of the counters and flags.
constexpr int kAreaClubs[4] = {CLUB_DRIVER, CLUB_IRON, CLUB_ROUGH, CLUB_BUNKER};
constexpr int kDriver = 0;

constexpr int kSettledOnOneArea = -999;

// What each combination of lit areas does, indexed by driver 1 + iron 2 + rough 4 + bunker 8.
struct Combination {
    const char* debugLine;
    int club;                // a single area: the club type; several: -1
    std::uint8_t report[4];  // several: the areas reported, driver, iron, rough, bunker
};

constexpr Combination kCombinations[16] = {
    /* none */ {nullptr, -1, {0, 0, 0, 0}},
    /* D    */ {"-> bDriver <-\n", CLUB_DRIVER, {}},
    /* I    */ {"-> bIron <-\n", CLUB_IRON, {}},
    /* D I  */ {"-> bDriver bIron <-\n", CLUB_IRON, {}},
    /* R    */ {"-> bIronRough <-\n", CLUB_ROUGH, {}},
    /* D R  */ {"-> bDriver bIronRough <-\n", -1, {1, 0, 1, 0}},
    /* I R  */ {"-> bIron bIronRough <-\n", -1, {0, 1, 1, 0}},
    /* DIR  */ {"-> bDriver bIron bIronRough <-\n", -1, {1, 1, 1, 0}},
    /* B    */ {"-> bIronBunker <-\n", CLUB_BUNKER, {}},
    /* D B  */ {"-> bDriver bIronBunker <-\n", -1, {1, 0, 0, 1}},
    /* I B  */ {"-> bIron bIronBunker <-\n", -1, {0, 1, 0, 1}},
    /* DIB  */ {"-> bDriver bIron bIronBunker <-\n", -1, {1, 1, 0, 1}},
    /* R B  */ {"-> bIronRough bIronBunker <-\n", -1, {0, 0, 1, 1}},
    // Reports the iron area too, though no ball lies there: the client has always seen it so.
    /* DRB  */ {"-> bDriver bIron bIronRough bIronBunker <-\n", -1, {1, 1, 1, 1}},
    /* IRB  */ {"-> bIronRough bIron bIronBunker <-\n", -1, {0, 1, 1, 1}},
    /* DIRB */ {"-> bDriver bIron bIronRough bIronBunker <-\n", -1, {1, 1, 1, 1}},
};

}  // namespace

int CMainCamera::DetectClubAreas() {
    ResetRoi();  // the areas as set up apply
    const int T = m_whiteNum.m_trackThreshold;
    const int t = 3 * T / 10;

    int lit = 0;
    for (int area = 0; area < 4; ++area) {
        // A "Slow" driver setting makes a ball wait four times longer in the driver area.
        const int step = area == kDriver && !m_driverReady ? 1 : 4;
        if (ScanAreaForBall(kAreaClubs[area]))
            AddSaturating(m_clubAreaCount[area], step);
        else
            m_clubAreaCount[area] = 0;
        const int needed = area == kDriver ? 2 * T : t;
        if (m_clubAreaCount[area] >= needed) lit |= 1 << area;
    }

    if (m_clubType == CLUB_PUTTER) return 1;  // the main window chose the putter meanwhile
    if (lit == 0 || m_clubAreaDetection < t) {
        AddSaturating(m_clubAreaDetection, 1);
        return 1;
    }

    const Combination& combination = kCombinations[lit];
    dl::Output(combination.debugLine);
    if (combination.club >= 0) {
        ReportClubType(combination.club);
        m_clubAreaDetection = kSettledOnOneArea;
        m_clubType = combination.club;
        return 1;
    }
    for (auto& count : m_clubAreaCount) count = 0;
    NotifyClubAreas(combination.report[0], combination.report[1], combination.report[2],
                    combination.report[3]);
    AddSaturating(m_clubAreaDetection, 1);
    return 1;
}

bool CMainCamera::ScanAreaForBall(int clubType) {
    if (!m_frame) return false;
    // The Bunker rules follow the camera's own club type, not the area's.
    BallScan scan =
        MakeBallScan(m_whiteNum, m_frame.get(), clubType, m_clubType, GetAreaRect(CLUB_DRIVER));
    scan.areaBrightLimit = AreaBrightLimit(m_whiteNum);
    scan.triggerClub = clubType;
    CRectT ball;
    return ScanForBall(scan, BallPositionsIn(GetAreaRect(clubType), m_whiteNum), ball);
}

void CMainCamera::SetClubAreaDetection(int value) {
    m_clubAreaDetection = value;
    for (auto& count : m_clubAreaCount) count = 0;
    for (auto& flag : m_clubAreaFlags) flag = 0;
}
