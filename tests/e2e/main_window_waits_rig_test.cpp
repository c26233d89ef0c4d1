// The main window's own waits on the golf rig, offscreen: the paced bus's clock stands still
// while the main camera's reader hands a shot to a golf client that holds its answer, and the
// window's club request goes on meanwhile, on the wall clock.
#include <chrono>
#include <cstdint>
#include <optional>

#include "main_window_rig.h"
#include "simulator/usb/bus.h"

namespace {

using namespace std::chrono_literals;

class WindowWaitsOnTheRig : public MainWindowRigTest {
  protected:
    WindowWaitsOnTheRig() : MainWindowRigTest(RIG_SCRIPTS "/drives.json") {}
};

// How often the bus's clock stopped waiting for a camera's reader that did not come back.
std::uint64_t ClockWaitsGivenUp() {
    std::uint64_t giveUps = 0;
    for (const auto& report : simulator::usb::Bus::Instance().PaceReports())
        giveUps += report.giveUps;
    return giveUps;
}

TEST_F(WindowWaitsOnTheRig, AClubRequestDuringAHeldHandOffIsAppliedWhileTheHandOffIsHeld) {
    ASSERT_NO_FATAL_FAILURE(StartWindow());
    CSorvaneDlg& dialog = *m_dialog;
    platform::ui::QtToolkit& toolkit = *m_toolkit;
    auto& peer = m_peer;
    // Longer than the bus's clock waits for a reader before it gives up: a window waiting on
    // that clock could only go on once it has.
    peer->SetShotResultHold(20s);

    // The first hit at 3 s of the script; the peer holds its answer from here on.
    std::optional<sim::client::ReceivedMessage> shot;
    ASSERT_TRUE(toolkit.RunUntil(
        [&] { return (shot = peer->WaitForCode(SENSOR_SHOT_RESULT, 0ms)).has_value(); }, 60s));
    const std::size_t heldAt = peer->MessageCount();
    const std::uint64_t givenUp = ClockWaitsGivenUp();

    const sim::client::RequestOutcome request = sim::client::SendRequest(
        {.mode = sim::client::PeerRequest::Mode::Post, .code = SENSOR_SET_CLUB, .lParam = 12});
    ASSERT_TRUE(request.delivered);
    EXPECT_TRUE(toolkit.RunUntil(
        [&] {
            return dialog.m_mainCamera.m_clubNumber == 12 &&
                   dialog.Selection(dlg102::kClub) == CLUB_PUTTER;
        },
        30s));
    // Applied, its two waits of 100 ms included, while the clock still stood for the hand-off
    // and the client still held it.
    EXPECT_EQ(ClockWaitsGivenUp(), givenUp);
    EXPECT_EQ(peer->MessageCount(), heldAt);
    EXPECT_EQ(dialog.m_sideCamera.m_clubType, CLUB_PUTTER);

    peer->SetShotResultHold(0ms);
    dialog.Close();
    EXPECT_TRUE(dialog.Ended());
}

}  // namespace
