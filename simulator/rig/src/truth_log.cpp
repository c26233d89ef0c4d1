/*
 * Gathers, for each shot of a timeline, the frames both cameras showed around impact, and writes
 * one JSON line per shot. Record runs for each rendered frame with its script time. It first
 * writes every shot whose span ended more than kSettle earlier, then files the frame under each
 * still-open shot whose span from Start to End covers it. Shots are written strictly in order
 * through m_next, under one mutex. Flush, which the destructor also calls, writes whatever is
 * left, including shots that never saw a frame.
 */
#include "simulator/rig/truth_log.h"

#include <nlohmann/json.hpp>

namespace simulator::rig {

namespace {

// Frames kept before impact, and how long after it a shot is followed.
constexpr double kBefore = 4 * kFramePeriodSeconds;
// End adds these to the impact time: a putt at 2.0 s is followed until 2.6 s, any other club until
// 2.3 s.
constexpr double kFollow = 0.3;
constexpr double kFollowPutt = 0.6;
// A shot is written once a frame this much later than its end has been shown, so that the
// other camera's frames up to the end are in too.
constexpr double kSettle = 0.02;

}  // namespace

TruthLog::TruthLog(const std::filesystem::path& file, const Timeline& timeline)
    : m_timeline(timeline), m_out(file, std::ios::binary | std::ios::trunc) {
    // A log that cannot be opened is reported through Problem, but frames are still collected;
    // WriteShot then discards each line.
    if (!m_out) m_problem = "cannot write the truth log " + file.string();
    m_records.resize(timeline.Shots().size());
    for (std::size_t i = 0; i < m_records.size(); ++i) {
        // Room for every frame of the span at well above the camera's rate: nothing grows
        // while frames come.
        std::size_t room =
            static_cast<std::size_t>((End(i) - Start(i)) / kFramePeriodSeconds * 2) + 16;
        // Each shot gets the same room in both camera lists, sized from its Start to End span.
        for (auto& frames : m_records[i].frames) frames.reserve(room);
    }
}

// Flushing here means shots whose span has not yet settled still reach the file.
TruthLog::~TruthLog() {
    Flush();
}

std::string TruthLog::Problem() const {
    return m_problem;
}

double TruthLog::Start(std::size_t shot) const {
    return m_timeline.Shots()[shot].time - kBefore;
}

double TruthLog::End(std::size_t shot) const {
    const Shot& s = m_timeline.Shots()[shot];
    return s.time + (s.club == ClubType::Putter ? kFollowPutt : kFollow);
}

void TruthLog::Record(CameraRole role, std::uint64_t sequence, double scriptTime,
                      simulator::usb::Time busTime, const simulator::usb::SensorWindow& window,
                      const std::optional<BallImage>& ball) {
    std::lock_guard lock(m_mutex);
    const auto& shots = m_timeline.Shots();
    while (m_next < shots.size() && scriptTime > End(m_next) + kSettle) WriteShot(m_next++);
    // Shot times never decrease along the timeline, so the first shot starting after this frame
    // ends the scan.
    for (std::size_t i = m_next; i < shots.size() && Start(i) <= scriptTime; ++i) {
        // Past End but not yet settled: nothing more is added while the shot waits to be written.
        if (scriptTime > End(i)) continue;
        ShotFrames& record = m_records[i];
        // The first frame fixes the bus time of impact by stepping back by its script-time
        // distance from the shot. A frame 0.01 s before impact at bus time 5 000 000 000 ns gives
        // 5 010 000 000 ns.
        if (!record.busTimeNs)
            record.busTimeNs =
                busTime.count() - static_cast<std::int64_t>((scriptTime - shots[i].time) * 1e9);
        auto& frames = record.frames[role == CameraRole::Main ? 0 : 1];
        // Frames beyond the reserved room are dropped, so the vectors never reallocate while
        // frames arrive.
        if (frames.size() < frames.capacity())
            frames.push_back({sequence, scriptTime, window, ball});
    }
}

void TruthLog::Flush() {
    std::lock_guard lock(m_mutex);
    while (m_next < m_timeline.Shots().size()) WriteShot(m_next++);
}

// Both Record and Flush call this with m_mutex already held.
void TruthLog::WriteShot(std::size_t index) {
    using Json = nlohmann::ordered_json;
    const Shot& s = m_timeline.Shots()[index];
    const ShotFrames& record = m_records[index];
    Json line;
    line["shot"] = s.number;
    line["time"] = s.time;
    // Null when no frame fell inside the shot's span.
    line["busTimeNs"] = record.busTimeNs ? Json(*record.busTimeNs) : Json(nullptr);
    line["club"] = std::string(Name(s.club));
    line["hand"] = std::string(Name(s.hand));
    line["emptySwing"] = s.emptySwing;
    line["speed"] = s.strike.speed;
    line["hAngle"] = s.strike.hAngle;
    line["vAngle"] = s.strike.vAngle;
    line["backSpin"] = s.strike.backSpin;
    line["sideSpin"] = s.strike.sideSpin;
    line["path"] = std::string(Name(s.strike.path));
    line["pathAngle"] = s.strike.pathAngle;
    // This is the head speed the timeline used, whether the script gave it or it was derived.
    line["clubSpeed"] = s.headSpeed;
    line["rest"] = {s.rest.x, s.rest.y, s.rest.z};
    Json frames = Json::object();
    const char* names[2] = {"main", "side"};
    for (int c = 0; c < 2; ++c) {
        Json list = Json::array();
        for (const Sample& f : record.frames[c]) {
            Json frame;
            frame["sequence"] = f.sequence;
            frame["t"] = f.scriptTime - s.time;
            frame["window"] = {f.window.x, f.window.y, f.window.width, f.window.height};
            if (f.ball) {
                frame["ball"] = {f.ball->centre.x, f.ball->centre.y};
                // The ball centre relative to the window's top-left corner.
                frame["inWindow"] = {f.ball->centre.x - f.window.x, f.ball->centre.y - f.window.y};
                frame["diameter"] = f.ball->diameter;
            } else {
                frame["ball"] = nullptr;
            }
            list.push_back(std::move(frame));
        }
        frames[names[c]] = std::move(list);
    }
    line["frames"] = std::move(frames);
    // Without an open file the line is built and discarded, and the caller's m_next still moves
    // on.
    if (!m_out) return;
    m_out << line.dump() << '\n';
    m_out.flush();
}

}  // namespace simulator::rig
