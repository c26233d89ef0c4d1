#include "rig_bursts.h"

#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>

#include "camera/main_camera.h"
#include "ocellan/Ocellan.h"
#include "platform/clock.h"
#include "platform/testing/eventually.h"
#include "simulator/rig/rig.h"
#include "simulator/rig/sensor_view.h"
#include "simulator/rig/shot_script.h"
#include "simulator/usb/bus.h"
#include "simulator/usb/rig_cameras.h"
#include "simulator/usb/testing/bus_clock.h"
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
// Only a safety net for a machine that stopped: every wait of the recording is for something
// that is due (a frame the device made, a transfer the worker queues again), so none of them
// decides what is recorded.
constexpr int kSafetyWaitMs = 60000;
// A read of a frame that is due looks again this often whether the library dropped it.
constexpr int kReadSliceMs = 50;
// The ball lies alone this long before the impact: the club is not in view yet.
constexpr double kSettledSeconds = 0.3;
// Frames of the ready ball after which the follow search has long settled.
constexpr int kFollowFrames = 32;
// Smaller than a frame period, so that each step makes at most one frame of a camera.
constexpr auto kStep = std::chrono::microseconds(250);
constexpr const char* kLost = "a frame was lost by ";
constexpr const char* kLate = "the frames came late from ";
constexpr const char* kNoTrigger = "no trigger";
constexpr const char* kNames[2] = {"Grelva Omk136MC-A", "Grelva Omk136MC-B"};

// The rig's scene of one camera, keeping the time and window of each frame made until it is
// read. The device makes a frame when the host has a transfer waiting for it, which may be a
// while after its time, so the times queue up.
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
        m_made.push_back({time, window});
    }
    struct Made {
        Time time;
        SensorWindow window;
    };
    // The oldest frame made and not yet taken.
    std::optional<Made> Take() {
        std::lock_guard lock(m_mutex);
        if (m_made.empty()) return std::nullopt;
        const Made made = m_made.front();
        m_made.pop_front();
        return made;
    }
    void Forget() {
        std::lock_guard lock(m_mutex);
        m_made.clear();
    }
    CameraScene& Inner() { return m_scene; }

  private:
    CameraScene& m_scene;
    std::mutex m_mutex;
    std::deque<Made> m_made;
};

CRectT InRegion(const BallImage& ball, const SensorWindow& region) {
    const SensorWindow b = BallRectOf(ball.centre, ball.diameter);
    return CRectT(b.x - region.x, b.y - region.y, b.width, b.height);
}

// The sensor's open of its camera, with the gain the rig's settings give.
constexpr host_open::HostSettings kRigOpen{.gain = 250};

bool SameRect(const CRectT& a, const CRectT& b) {
    return a.m_x == b.m_x && a.m_y == b.m_y && a.m_width == b.m_width && a.m_height == b.m_height;
}

// The camera object's own tracking, driven frame by frame as the capture loop drives it, with
// the trigger caught in place of the analysis.
class Tracking {
  public:
    Tracking(CMainCamera& camera, int index) : m_camera(camera) {
        m_saved = {camera.m_cameraIndex.load(), camera.m_isCapturing.load(), camera.m_partnerCamera,
                   camera.m_analyzeShotOverride};
        // The region moves reach the recording's camera; no partner, so one camera's ready
        // handshake does not touch the other's state.
        camera.m_cameraIndex = index;
        camera.m_isCapturing = 1;
        camera.m_partnerCamera = nullptr;
        camera.m_analyzeShotOverride = [this](CMainCamera& c) {
            m_triggered = true;
            m_atTrigger = {c.m_trackedAreas.foundBall, c.m_trackedAreas.ballCheck};
            return SHOT_NONE;
        };
    }
    ~Tracking() {
        m_camera.m_cameraIndex = m_saved.index;
        m_camera.m_isCapturing = m_saved.capturing;
        m_camera.m_partnerCamera = m_saved.partner;
        m_camera.m_analyzeShotOverride = m_saved.analysis;
    }
    Tracking(const Tracking&) = delete;
    Tracking& operator=(const Tracking&) = delete;

    // As the club-area detection leaves the camera when it found the ball in the club's area:
    // nothing counted yet, the region back at its base.
    void Start(simulator::rig::ClubType club) {
        m_camera.m_clubType = static_cast<int>(club);
        m_camera.m_clubAreaDetection = 0;
        m_camera.m_ballState = BALL_EMPTY;
        m_camera.m_readyCount = 0;
        m_camera.m_emptyCount = 0;
        m_camera.m_isReady = 0;
        m_camera.m_roiMoved = 1;
        m_camera.ResetRoi();
        m_triggered = false;
    }

    // One frame through the tracking; true when its trigger fired.
    bool Step(const std::vector<unsigned char>& pixels) {
        std::memcpy(m_camera.m_frame.get(), pixels.data(), pixels.size());
        m_camera.ProcessFrame();
        return m_triggered;
    }
    // Repeats the frame until the tracking has moved its region onto the ball.
    bool MoveOntoBall(const synthetic::Frame& frame) {
        for (int k = 0; k < EnoughFrames() && !m_camera.m_roiMoved; ++k) Step(frame.pixels);
        return m_camera.m_roiMoved;
    }
    // Repeats the frame until the tracking holds the ball ready and its follow search settled.
    bool HoldReady(const synthetic::Frame& frame) {
        for (int k = 0; k < EnoughFrames() && m_camera.m_ballState != BALL_READY; ++k)
            Step(frame.pixels);
        for (int k = 0; k < kFollowFrames && !m_triggered; ++k) Step(frame.pixels);
        return m_camera.m_ballState == BALL_READY && m_camera.m_roiMoved && !m_triggered;
    }

    CMainCamera& camera() { return m_camera; }
    // The resting ball and the search area at the trigger frame.
    const std::pair<CRectT, CRectT>& AtTrigger() const { return m_atTrigger; }

  private:
    // The counters step by 4 a frame up to the threshold: twice the frames it takes.
    int EnoughFrames() const { return 2 * (m_camera.m_whiteNum.m_trackThreshold / 4 + 1); }

    struct Saved {
        int index;
        std::uint8_t capturing;
        CMainCamera* partner;
        std::function<AnalysisResult(CMainCamera&)> analysis;
    };
    CMainCamera& m_camera;
    Saved m_saved;
    bool m_triggered = false;
    std::pair<CRectT, CRectT> m_atTrigger;
};

class Recorder {
  public:
    Recorder(Rig& rig, const Trackers& trackers, int after)
        : m_rig(rig),
          m_scenes{TimedScene(rig.Scene(CameraRole::Main)),
                   TimedScene(rig.Scene(CameraRole::Side))},
          m_trackers(trackers),
          m_after(after) {}
    ~Recorder() {
        m_tracking = {};
        for (int index : m_indices)
            if (index >= 0) DuvixCloseCamera(index);
        for (auto& device : m_devices)
            if (device) Bus::Instance().Remove(*device);
    }

    std::string Attach() {
        auto factory = simulator::usb::GetRigCameraFactory();
        if (!factory) return "no simulated camera model";
        if (!m_trackers[0] || !m_trackers[1]) return "no camera objects to track the ball";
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
            // The open leaves the camera capturing: the tracking moves the region while the
            // camera captures, as it does live.
            m_tracking[k] = std::make_unique<Tracking>(*m_trackers[k], m_indices[k]);
        }
        // The capture workers start the streams on their own threads: the clock stays until
        // both have, so that every frame comes at the same time from the rig's start.
        for (int k = 0; k < 2; ++k)
            if (!platform::testing::Eventually([&] { return m_devices[k]->Streaming(); },
                                               std::chrono::milliseconds(kSafetyWaitMs)))
                return std::string("no stream from ") + kNames[k];
        return {};
    }

    std::string Record(const Shot& shot, RigShot& out) {
        out.shot = shot;
        // The ball lying alone in the base region, where the tracking starts looking for it.
        std::array<SensorWindow, 2> base;
        for (int k = 0; k < 2; ++k) {
            m_tracking[k]->Start(shot.club);
            base[k] = StartOf(k);
        }
        std::string problem = AdvanceTo(shot.time - kSettledSeconds);
        if (problem.empty())
            problem =
                ReadOneFrame(base, [&](int k) -> synthetic::Frame& { return out.cameras[k].base; });
        // The tracking finds it there and moves the region onto it; in the moved region (the
        // next frames that show it) it holds the ball ready and follows it.
        for (int k = 0; k < 2 && problem.empty(); ++k) problem = Move(shot, k, out);
        if (problem.empty())
            problem =
                ReadOneFrame({out.cameras[0].region, out.cameras[1].region},
                             [&](int k) -> synthetic::Frame& { return out.cameras[k].resting; });
        for (int k = 0; k < 2 && problem.empty(); ++k)
            if (!m_tracking[k]->HoldReady(out.cameras[k].resting))
                problem = std::string("the tracking does not hold the ball ready on ") + kNames[k];
        if (!problem.empty()) return problem;

        // From a few frames before the impact frame by frame, each through the tracking until
        // its trigger fires.
        problem = AdvanceTo(shot.time - kLeadFrames * kFramePeriodSeconds);
        if (!problem.empty()) return problem;
        auto done = [&](const CameraBurst& b) {
            return b.trigger >= 0 && int(b.frames.size()) > b.trigger + m_after;
        };
        m_problem.clear();
        problem = StepFrames(
            [&](int k, const std::vector<unsigned char>& pixels, const TimedScene::Made& made) {
                Keep(shot, k, pixels, made, out.cameras[k]);
            },
            [&] { return !m_problem.empty() || (done(out.cameras[0]) && done(out.cameras[1])); });
        return m_problem.empty() ? problem : m_problem;
    }

  private:
    // Where the camera reads its region now.
    SensorWindow StartOf(int k) const {
        int x = -1, y = -1;
        DuvixGetStartPos(m_indices[k], &x, &y);
        return {x, y, kRoiSize, kRoiSize};
    }

    // The tracking on the base region's frame, until it moves the region onto the ball.
    std::string Move(const Shot& shot, int k, RigShot& out) {
        CameraBurst& burst = out.cameras[k];
        Tracking& tracking = *m_tracking[k];
        if (!tracking.MoveOntoBall(burst.base))
            return std::string("the tracking does not find the resting ball on ") + kNames[k];
        const CMainCamera& camera = tracking.camera();
        burst.shiftX = camera.m_roiShift.x;
        burst.shiftY = camera.m_roiShift.y;
        burst.region = StartOf(k);
        const auto ball = m_scenes[k].Inner().BallImageAt(shot.time - 0.01);
        if (!ball) return "no resting ball";
        burst.rest = InRegion(*ball, burst.region);
        return {};
    }

    // Reads each camera's next frame of `window[k]` into `into(k)`.
    template <class Into>
    std::string ReadOneFrame(const std::array<SensorWindow, 2>& window, Into into) {
        std::array<bool, 2> read{false, false};
        return StepFrames(
            [&](int k, const std::vector<unsigned char>& pixels, const TimedScene::Made& made) {
                if (read[k] || made.window.x != window[k].x || made.window.y != window[k].y) return;
                std::memcpy(into(k).pixels.data(), pixels.data(), pixels.size());
                read[k] = true;
            },
            [&] { return read[0] && read[1]; });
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
            if (!Drain(k)) return std::string("no frame from ") + kNames[k];
            m_scenes[k].Forget();
        }
        return {};
    }

    // Waits until the camera has sent every frame that is due: the frame it holds goes out
    // before the clock moves on, so none is replaced by the next.
    bool WaitSent(int k) const {
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kSafetyWaitMs);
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
                while (const auto made = m_scenes[k].Take()) {
                    if (!Read(k, frame)) return std::string("no frame from ") + kNames[k];
                    each(k, frame, *made);
                }
            }
        }
        return enough() ? std::string() : std::string(kNoTrigger);
    }

    int LostByTheLibrary(int k) const {
        int count = 0;
        DuvixGetDroppedFrames(m_indices[k], &count);
        return count;
    }

    // Reads the camera's next frame, which the device has sent: it is in the library or on its
    // way there.
    bool Read(int k, std::vector<unsigned char>& frame) {
        if (DuvixGetVideoData(m_indices[k], frame.data(), int(frame.size()), kSafetyWaitMs) !=
            Duvix_OK)
            return false;
        ++m_read[k];
        return true;
    }

    // Reads every frame the device has sent and the library did not drop: the frames made
    // while the clock jumped, which are not kept. Counted, not waited out: a frame the worker
    // is slow to pass on is still read here, not taken later for a frame made after it.
    bool Drain(int k) {
        std::vector<unsigned char> frame(kRoiSize * kRoiSize);
        const std::uint64_t sent = m_devices[k]->Stats().sent;
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kSafetyWaitMs);
        while (m_read[k] + std::uint64_t(LostByTheLibrary(k)) < sent) {
            if (DuvixGetVideoData(m_indices[k], frame.data(), int(frame.size()), kReadSliceMs) ==
                Duvix_OK)
                ++m_read[k];
            else if (std::chrono::steady_clock::now() > until)
                return false;
        }
        return true;
    }

    void Keep(const Shot& shot, int k, const std::vector<unsigned char>& pixels,
              const TimedScene::Made& made, CameraBurst& burst) {
        const SensorWindow& w = made.window;
        if (w.x != burst.region.x || w.y != burst.region.y) {
            m_problem = std::string("a frame from another region of ") + kNames[k];
            return;
        }
        const double scriptTime =
            std::chrono::duration<double>(made.time - *m_rig.playback().Origin()).count();
        const double since = scriptTime - shot.time;
        // The first frame kept must come before the four the trigger needs before it: on a
        // machine too slow for the clock's steps the first one can be well after the impact.
        if (burst.frames.empty() && since > -kBefore * kFramePeriodSeconds) {
            m_problem = std::string(kLate) + kNames[k];
            return;
        }
        const auto ball = m_scenes[k].Inner().BallImageAt(scriptTime);
        const std::optional<CRectT> truth =
            ball ? std::optional<CRectT>(InRegion(*ball, burst.region)) : std::nullopt;
        if (burst.trigger < 0) {
            Tracking& tracking = *m_tracking[k];
            const CRectT before = tracking.camera().m_trackedAreas.foundBall;
            if (tracking.Step(pixels)) {
                if (int(burst.frames.size()) < kBefore) {
                    m_problem = std::string("a trigger before the frames it needs on ") + kNames[k];
                    return;
                }
                burst.trigger = int(burst.frames.size());
                std::tie(burst.tracked, burst.checkArea) = tracking.AtTrigger();
            } else if (!SameRect(before, tracking.camera().m_trackedAreas.foundBall) && truth) {
                // A ball that starts slowly is followed a little way before the trigger fires.
                burst.rest = *truth;
            }
        }
        synthetic::Frame frame;
        std::memcpy(frame.pixels.data(), pixels.data(), pixels.size());
        burst.truth.push_back(truth);
        burst.since.push_back(since);
        burst.frames.push_back(std::move(frame));
    }

    Rig& m_rig;
    std::array<TimedScene, 2> m_scenes;
    Trackers m_trackers;
    int m_after;
    std::array<std::shared_ptr<simulator::usb::SimDevice>, 2> m_devices;
    std::array<int, 2> m_indices{-1, -1};
    std::array<std::uint64_t, 2> m_read{0, 0};  // frames read from the library, per camera
    std::array<std::unique_ptr<Tracking>, 2> m_tracking;
    std::string m_problem;
};

}  // namespace

Recording RecordScript(const std::filesystem::path& script, const Trackers& trackers, int after,
                       bool keepGoing) {
    Recording recording;
    ScriptLoad load = LoadShotScript(script);
    if (!load.script) {
        recording.error = load.errors.empty() ? "no script" : load.errors.front();
        return recording;
    }
    for (int index = 0; index < 8; ++index) DuvixCloseCamera(index);
    Bus::Instance().Clear();
    Bus::Instance().SetClockMode(ClockMode::Virtual);
    {
        // The library's time while the script is recorded: the bus's virtual time, which moves
        // only as the recording has read the frames made so far. A capture worker's wait for a
        // frame then runs out only when the bus moved on without one, never because the
        // recording's thread was slow on a loaded machine (four such waits in a row and the
        // worker resets the camera). Sleeps move nothing: only the recording moves the bus.
        simulator::usb::testing::BusClock time{{.sleepsMoveTheBus = false}};
        platform::clock::ScopedTimeSource onBusTime(time);
        Rig::Made made = Rig::Make(*load.script);
        if (!made.rig) {
            recording.error = made.errors.empty() ? "no rig" : made.errors.front();
        } else {
            // Closes the cameras, and so ends their threads, before the time source goes.
            Recorder recorder(*made.rig, trackers, after);
            recording.error = recorder.Attach();
            for (const Shot& shot : made.rig->timeline().Shots()) {
                if (!recording.error.empty()) break;
                RigShot& out = recording.shots.emplace_back();
                std::string problem = recorder.Record(shot, out);
                if (keepGoing)
                    out.problem = std::move(problem);
                else
                    recording.error = std::move(problem);
            }
        }
    }
    Bus::Instance().Clear();
    Bus::Instance().SetClockMode(Bus::DefaultMode());
    DuvixGetNumOfConnectedCameras();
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

void PrepareCamera(CMainCamera& camera, const RigShot& rig, const CameraBurst& burst,
                   Replay& replay) {
    const int club = static_cast<int>(rig.shot.club);
    camera.m_clubType = club;
    // The capture thread analyses while the camera captures: a putt throws frames away.
    camera.m_isCapturing = 1;
    camera.m_roiMoved = 1;
    camera.m_roiShift.x = burst.shiftX;
    camera.m_roiShift.y = burst.shiftY;
    for (auto& area : camera.m_clubAreas) {
        area[1] = area[0];
        area[1].m_x += burst.shiftX;
        area[1].m_y += burst.shiftY;
    }

    replay = ReplayOf(burst, club == CLUB_PUTTER);
    const std::size_t bytes = replay.trigger->pixels.size();
    for (int k = 0; k < CMainCamera::kHistoryFrames; ++k)
        std::memcpy(camera.m_prevFrames[k].get(), replay.before[k].pixels.data(), bytes);
    std::memcpy(camera.m_frame.get(), replay.trigger->pixels.data(), bytes);
    camera.m_trackedAreas.foundBall = burst.tracked;
    camera.m_trackedAreas.ballCheck = burst.checkArea;
}

std::filesystem::path ScriptDirectory() {
    return RIG_SCRIPTS_DIR;
}

}  // namespace rig_bursts
