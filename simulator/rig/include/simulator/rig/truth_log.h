#pragma once
// The truth of every shot the rig plays, one JSON line per shot, written as soon as the shot is
// over (a third of a second after impact, two thirds for a putt), so that a run that is cut short
// keeps the shots it played:
//
//   {"shot": 1, "time": 3.5, "busTimeNs": 4012345678, "club": "Driver", "hand": "right",
//    "emptySwing": false, "speed": 65.0, "hAngle": -2.0, "vAngle": 12.0, "backSpin": 2600.0,
//    "sideSpin": -300.0, "path": "in-to-out", "pathAngle": 4.0, "clubSpeed": 44.8,
//    "rest": [0.0, 0.0, 0.046],
//    "frames": {"main": [{"sequence": 1381, "t": -0.0021, "window": [812, 372, 320, 320],
//                         "ball": [972.0, 611.4], "inWindow": [160.0, 239.4],
//                         "diameter": 20.9}, ...],
//               "side": [...]}}
//
// "time" is the script time of impact (seconds), "busTimeNs" the same on the bus clock; the
// physical values are the script's (metres, m/s, degrees, rpm); "rest" is where the ball lay.
// "frames" holds, for each camera, every frame it showed from four frames before impact on:
// its device sequence number, its time from impact, the window it read, and the ball's centre on
// the sensor and in the window, with its diameter (pixels); "ball" is null when no ball shows.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "simulator/rig/scene.h"
#include "simulator/rig/timeline.h"
#include "simulator/usb/sensor_scene.h"

namespace simulator::rig {

class TruthLog {
  public:
    // Creates or empties the file.
    TruthLog(const std::filesystem::path& file, const Timeline& timeline);
    // Writes the shots not yet written.
    ~TruthLog();
    TruthLog(const TruthLog&) = delete;
    TruthLog& operator=(const TruthLog&) = delete;

    // Why the file cannot be written, or empty.
    std::string Problem() const;

    // A camera showed a frame. Allocates nothing; writes out the shots that are over.
    void Record(CameraRole role, std::uint64_t sequence, double scriptTime,
                simulator::usb::Time busTime, const simulator::usb::SensorWindow& window,
                const std::optional<BallImage>& ball);
    // Writes every shot not yet written, with the frames it has.
    void Flush();

  private:
    struct Sample {
        std::uint64_t sequence;
        double scriptTime;
        simulator::usb::SensorWindow window;
        std::optional<BallImage> ball;
    };
    struct ShotFrames {
        std::vector<Sample> frames[2];  // by CameraRole
        std::optional<std::int64_t> busTimeNs;
    };

    double Start(std::size_t shot) const;
    double End(std::size_t shot) const;
    void WriteShot(std::size_t shot);

    const Timeline& m_timeline;
    std::mutex m_mutex;
    std::ofstream m_out;
    std::string m_problem;
    std::vector<ShotFrames> m_records;
    std::size_t m_next = 0;  // the first shot not yet written
};

}  // namespace simulator::rig
