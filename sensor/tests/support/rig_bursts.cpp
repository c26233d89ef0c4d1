#include "rig_bursts.h"

#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "ocellan/Ocellan.h"
#include "simulator/rig/rig.h"
#include "simulator/rig/sensor_view.h"
#include "simulator/rig/shot_script.h"
#include "simulator/usb/bus.h"
#include "simulator/usb/rig_cameras.h"
#include "support/host_open.h"

namespace rig_bursts {

namespace {

using namespace simulator::rig;
using simulator::usb::Bus;
using simulator::usb::ClockMode;
using simulator::usb::SensorWindow;
using simulator::usb::Time;

constexpr int kBefore = 4;
// Frames read before the impact: room for the four before the trigger and a slow trigger.
constexpr int kLeadFrames = 8;
constexpr int kReadWaitMs = 5000;
// The ball lies alone this long before the impact: the club is not in view yet.
constexpr double kSettledSeconds = 0.3;
// Smaller than a frame period, so that each step makes at most one frame of a camera.
constexpr auto kStep = std::chrono::microseconds(250);
constexpr const char* kLost = "a frame was lost by ";
// A machine too slow for the capture worker's waits between the clock's steps loses frames:
// the script is recorded again.
constexpr int kAttempts = 3;
constexpr const char* kNames[2] = {"Grelva Omk136MC-A", "Grelva Omk136MC-B"};

// The rig's scene of one camera, keeping the time of each frame made until it is read. The
// device makes a frame when the host has a transfer waiting for it, which may be a while
// after its time, so the times queue up.
class TimedScene final : public simulator::usb::SensorScene {
  public:
    explicit TimedScene(CameraScene& scene) : m_scene(scene) {}
    int SensorWidth() const override { return m_scene.SensorWidth(); }
    int SensorHeight() const override { return m_scene.SensorHeight(); }
    void RenderWindow(std::span<std::uint8_t> out, const SensorWindow& window,
                      const simulator::usb::SensorExposure& exposure, std::uint64_t sequence,
                      Time time) override {
        m_scene.RenderWindow(out, window, exposure, sequence, time);
        std::lock_guard lock(m_mutex);
        m_times.push_back(time);
    }
    // The time of the oldest frame made and not yet taken.
    std::optional<Time> Take() {
        std::lock_guard lock(m_mutex);
        if (m_times.empty()) return std::nullopt;
        const Time time = m_times.front();
        m_times.pop_front();
        return time;
    }
    void Forget() {
        std::lock_guard lock(m_mutex);
        m_times.clear();
    }
    CameraScene& Inner() { return m_scene; }

  private:
    CameraScene& m_scene;
    std::mutex m_mutex;
    std::deque<Time> m_times;
};

CRectT InRegion(const BallImage& ball, const SensorWindow& region) {
    const SensorWindow b = BallRectOf(ball.centre, ball.diameter);
    return CRectT(b.x - region.x, b.y - region.y, b.width, b.height);
}

// The sensor's open of its camera, with the gain the rig's settings give.
constexpr host_open::HostSettings kRigOpen{.gain = 250};

class Recorder {
  public:
    Recorder(Rig& rig, const LeftRest& leftRest, int after)
        : m_rig(rig),
          m_scenes{TimedScene(rig.Scene(CameraRole::Main)),
                   TimedScene(rig.Scene(CameraRole::Side))},
          m_leftRest(leftRest),
          m_after(after) {}
    ~Recorder() {
        for (int index : m_indices)
            if (index >= 0) DuvixCloseCamera(index);
        for (auto& device : m_devices)
            if (device) Bus::Instance().Remove(*device);
    }

    std::string Attach() {
        auto factory = simulator::usb::GetRigCameraFactory();
        if (!factory) return "no simulated camera model";
        const CameraRole roles[2] = {CameraRole::Main, CameraRole::Side};
        const std::uint16_t ids[2] = {simulator::usb::kRigMainProductId,
                                      simulator::usb::kRigSideProductId};
        for (int k = 0; k < 2; ++k) {
            m_devices[k] = factory({roles[k], ids[k], &m_scenes[k]});
            if (!m_devices[k] || !Bus::Instance().Attach(m_devices[k])) return "no rig camera";
        }
        m_rig.StartAt(Bus::Instance().Now());
        if (DuvixGetNumOfConnectedCameras() != 2) return "the library does not see two cameras";
        for (int k = 0; k < 2; ++k) {
            m_indices[k] = host_open::FindCameraByName(kNames[k]);
            if (m_indices[k] < 0 ||
                host_open::OpenLikeTheSensor(m_indices[k], kRigOpen) != Duvix_OK)
                return std::string("cannot open ") + kNames[k];
        }
        return {};
    }

    std::string Record(const Shot& shot, RigShot& out) {
        out.shot = shot;
        for (int k = 0; k < 2; ++k) {
            std::string problem = Aim(shot, k, out.cameras[k]);
            if (!problem.empty()) return problem;
        }
        // A frame of the ball lying alone, as the tracking found it, then from a few frames
        // before the impact frame by frame.
        std::string problem = AdvanceTo(shot.time - kSettledSeconds);
        if (!problem.empty()) return problem;
        std::array<bool, 2> settled{false, false};
        problem = StepFrames(
            [&](int k, const std::vector<unsigned char>& pixels, Time) {
                if (settled[k]) return;
                std::memcpy(out.cameras[k].resting.pixels.data(), pixels.data(), pixels.size());
                settled[k] = true;
            },
            [&] { return settled[0] && settled[1]; });
        if (!problem.empty()) return problem;

        problem = AdvanceTo(shot.time - kLeadFrames * kFramePeriodSeconds);
        if (!problem.empty()) return problem;
        auto done = [&](const CameraBurst& b) {
            return b.trigger >= 0 && int(b.frames.size()) > b.trigger + m_after;
        };
        problem = StepFrames([&](int k, const std::vector<unsigned char>& pixels,
                                 Time time) { Keep(shot, k, pixels, time, out.cameras[k]); },
                             [&] { return done(out.cameras[0]) && done(out.cameras[1]); });
        if (!problem.empty()) return problem;
        return {};
    }

  private:
    // Moves the camera's region onto the resting ball, as the tracking does.
    std::string Aim(const Shot& shot, int k, CameraBurst& burst) {
        CameraScene& scene = m_scenes[k].Inner();
        const auto ball = scene.BallImageAt(shot.time - 0.01);
        if (!ball) return "no resting ball";
        const SensorWindow region =
            FollowRegion(BallRectOf(ball->centre, ball->diameter), shot.club);
        burst.region = region;
        burst.rest = InRegion(*ball, region);
        const int index = m_indices[k];
        DuvixStopVideoCapture(index);
        if (DuvixSetStartPos(index, region.x, region.y) != Duvix_OK) return "start position";
        int x = -1, y = -1;
        DuvixGetStartPos(index, &x, &y);
        if (x != region.x || y != region.y) return "the camera did not move its region";
        if (DuvixStartVideoCapture(index) != Duvix_OK) return "no video capture";
        return {};
    }

    // Moves the bus clock to the script time (at once: the frames made meanwhile are not read)
    // and reads what the cameras still hold.
    std::string AdvanceTo(double scriptTime) {
        const Time origin = *m_rig.playback().Origin();
        const Time at =
            origin + std::chrono::duration_cast<Time>(std::chrono::duration<double>(scriptTime));
        if (at > Bus::Instance().Now()) Bus::Instance().Advance(at - Bus::Instance().Now());
        for (int k = 0; k < 2; ++k) {
            if (!WaitSent(k)) return std::string("no frames from ") + kNames[k];
            Drain(k);
            m_scenes[k].Forget();
        }
        return {};
    }

    // Waits until the camera has sent every frame that is due: the frame it holds goes out
    // before the clock moves on, so none is replaced by the next.
    bool WaitSent(int k) const {
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadWaitMs);
        for (;;) {
            const auto s = m_devices[k]->Stats();
            if (s.produced == s.sent + s.dropped + s.skipped + s.discarded) return true;
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }

    // Moves the clock on in steps shorter than a frame and reads every frame as it is made,
    // until `enough`. No frame may be lost on the way: the frames are the camera's consecutive
    // ones.
    template <class Each, class Enough>
    std::string StepFrames(Each each, Enough enough) {
        std::array<std::uint64_t, 2> dropped{m_devices[0]->Stats().dropped,
                                             m_devices[1]->Stats().dropped};
        std::array<int, 2> lost{LostByTheLibrary(0), LostByTheLibrary(1)};
        std::vector<unsigned char> frame(kRoiSize * kRoiSize);
        const int limit = 10 * (kLeadFrames + m_after + 40) * 10;
        for (int step = 0; step < limit && !enough(); ++step) {
            Bus::Instance().Advance(kStep);
            for (int k = 0; k < 2; ++k) {
                if (!WaitSent(k)) return std::string("no frame sent by ") + kNames[k];
                if (m_devices[k]->Stats().dropped != dropped[k] || LostByTheLibrary(k) != lost[k])
                    return std::string(kLost) + kNames[k];
                while (const auto time = m_scenes[k].Take()) {
                    if (DuvixGetVideoData(m_indices[k], frame.data(), int(frame.size()),
                                          kReadWaitMs) != Duvix_OK)
                        return std::string("no frame from ") + kNames[k];
                    each(k, frame, *time);
                }
            }
        }
        return enough() ? std::string() : std::string("no trigger");
    }

    int LostByTheLibrary(int k) const {
        int count = 0;
        DuvixGetDroppedFrames(m_indices[k], &count);
        return count;
    }

    // Reads what the camera still holds from before.
    void Drain(int k) {
        std::vector<unsigned char> frame(kRoiSize * kRoiSize);
        while (DuvixGetVideoData(m_indices[k], frame.data(), int(frame.size()), 100) == Duvix_OK) {
        }
    }

    void Keep(const Shot& shot, int k, const std::vector<unsigned char>& pixels, Time time,
              CameraBurst& burst) {
        const double scriptTime =
            std::chrono::duration<double>(time - *m_rig.playback().Origin()).count();
        const double since = scriptTime - shot.time;
        synthetic::Frame frame;
        std::memcpy(frame.pixels.data(), pixels.data(), pixels.size());
        if (burst.trigger < 0 && since >= 0 && int(burst.frames.size()) >= kBefore &&
            (shot.emptySwing || m_leftRest(frame, burst.rest)))
            burst.trigger = int(burst.frames.size());
        const auto ball = m_scenes[k].Inner().BallImageAt(scriptTime);
        burst.truth.push_back(ball ? std::optional<CRectT>(InRegion(*ball, burst.region))
                                   : std::nullopt);
        burst.since.push_back(since);
        burst.frames.push_back(std::move(frame));
    }

    Rig& m_rig;
    std::array<TimedScene, 2> m_scenes;
    const LeftRest& m_leftRest;
    int m_after;
    std::array<std::shared_ptr<simulator::usb::SimDevice>, 2> m_devices;
    std::array<int, 2> m_indices{-1, -1};
};

}  // namespace

Recording RecordScript(const std::filesystem::path& script, const LeftRest& leftRest, int after) {
    Recording recording;
    ScriptLoad load = LoadShotScript(script);
    if (!load.script) {
        recording.error = load.errors.empty() ? "no script" : load.errors.front();
        return recording;
    }
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        recording = Recording();
        for (int index = 0; index < 8; ++index) DuvixCloseCamera(index);
        Bus::Instance().Clear();
        Bus::Instance().SetClockMode(ClockMode::Virtual);
        {
            Rig::Made made = Rig::Make(*load.script);
            if (!made.rig) {
                recording.error = made.errors.empty() ? "no rig" : made.errors.front();
                break;
            }
            Recorder recorder(*made.rig, leftRest, after);
            recording.error = recorder.Attach();
            for (const Shot& shot : made.rig->timeline().Shots()) {
                if (!recording.error.empty()) break;
                RigShot& out = recording.shots.emplace_back();
                recording.error = recorder.Record(shot, out);
            }
        }
        Bus::Instance().Clear();
        Bus::Instance().SetClockMode(ClockMode::RealTime);
        DuvixGetNumOfConnectedCameras();
        if (recording.error.rfind(kLost, 0) != 0) break;
    }
    return recording;
}

Replay ReplayOf(const CameraBurst& burst, bool putt) {
    Replay replay;
    replay.step = putt ? 2 : 1;
    const int t = burst.trigger;
    replay.before.assign(burst.frames.begin() + t - kBefore, burst.frames.begin() + t);
    replay.trigger = &burst.frames[t];
    replay.reads.assign(burst.frames.begin() + t + 1, burst.frames.end());
    return replay;
}

bool PrepareCamera(CMainCamera& camera, const RigShot& rig, const CameraBurst& burst,
                   Replay& replay) {
    const int club = static_cast<int>(rig.shot.club);
    camera.m_clubType = club;
    // The capture thread analyses while the camera captures: a putt throws frames away.
    camera.m_isCapturing = 1;
    const CWhiteNum& p = camera.m_whiteNum;
    const int shiftX = p.m_roiX + camera.m_cameraPosition.x - burst.region.x;
    const int shiftY = p.m_roiY + camera.m_cameraPosition.y - burst.region.y;
    camera.m_roiMoved = 1;
    camera.m_roiShift.x = shiftX;
    camera.m_roiShift.y = shiftY;
    for (auto& area : camera.m_clubAreas) {
        area[1] = area[0];
        area[1].m_x += shiftX;
        area[1].m_y += shiftY;
    }

    replay = ReplayOf(burst, club == CLUB_PUTTER);
    const std::size_t bytes = replay.trigger->pixels.size();
    for (int k = 0; k < CMainCamera::kHistoryFrames; ++k)
        std::memcpy(camera.m_prevFrames[k].get(), replay.before[k].pixels.data(), bytes);
    std::memcpy(camera.m_frame.get(), replay.trigger->pixels.data(), bytes);

    const int pw = p.m_pointWidth, ph = p.m_pointHeight;
    const CRectT& r = burst.rest;
    CRectT around(r.m_x - 2 * pw, r.m_y - 2 * ph, r.m_width + 4 * pw, r.m_height + 4 * ph);
    around.Clamp(p.m_roiWidth, p.m_roiHeight);
    CRectT found;
    if (!camera.FindBall(&around, burst.resting.pixels.data(), &found)) {
        return false;
    }
    camera.m_foundBallArea = found;
    camera.m_ballCheckArea = camera.BallCheckAreaFor(found, club);

    return true;
}

std::filesystem::path ScriptDirectory() {
    return RIG_SCRIPTS_DIR;
}

}  // namespace rig_bursts
