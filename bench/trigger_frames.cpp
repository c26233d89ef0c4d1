#include "trigger_frames.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>

#include "simulator/rig/palette.h"
#include "simulator/rig/rig.h"

namespace bench_trigger {

namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;
namespace rig = simulator::rig;

// The sensor's burst: 30 frames, 42 for the bunker; a putt reads every other frame.
constexpr int kBurst = 30;
constexpr int kBunkerBurst = 42;
// Frames before the truth log's first frame of a shot that may still be its trigger frame
// (the club reaches the trigger window before the ball moves).
constexpr int kEarlierFrames = 60;

// A frame from its analysis image file: four quarter blocks in reverse order, each followed
// by 30 zero bytes.
std::optional<std::vector<std::uint8_t>> ReadDump(const fs::path& file, std::size_t frameBytes) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in),
                                  std::istreambuf_iterator<char>()};
    const std::size_t quarter = frameBytes / 4;
    if (bytes.size() != 4 * (quarter + 30)) return std::nullopt;
    std::vector<std::uint8_t> frame(frameBytes);
    for (std::size_t block = 0; block < 4; ++block)
        std::memcpy(frame.data() + quarter * block, bytes.data() + (3 - block) * (quarter + 30),
                    quarter);
    return frame;
}

struct TruthFrame {
    std::uint64_t sequence;
    double t;  // seconds from impact
};

struct Match {
    double score = 0;
    std::uint64_t sequence = 0;
};

// The change from one frame to the next, summed over 2 x 2 blocks: the camera library's grey
// conversion of the colour mosaic mixes neighbouring samples, the blocks mix them alike.
std::vector<double> BlockChange(const std::vector<std::uint8_t>& from,
                                const std::vector<std::uint8_t>& to, int width, int height) {
    std::vector<double> change(static_cast<std::size_t>(width / 2) * (height / 2));
    for (int y = 0; y + 1 < height; y += 2)
        for (int x = 0; x + 1 < width; x += 2) {
            double sum = 0;
            for (int k = 0; k < 4; ++k) {
                const std::size_t i = static_cast<std::size_t>(y + k / 2) * width + x + k % 2;
                sum += static_cast<double>(to[i]) - static_cast<double>(from[i]);
            }
            change[static_cast<std::size_t>(y / 2) * (width / 2) + x / 2] = sum;
        }
    return change;
}

double Correlation(const std::vector<double>& a, const std::vector<double>& b) {
    const double n = static_cast<double>(a.size());
    double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        sa += a[i];
        sb += b[i];
        saa += a[i] * a[i];
        sbb += b[i] * b[i];
        sab += a[i] * b[i];
    }
    const double va = saa - sa * sa / n, vb = sbb - sb * sb / n;
    return va > 0 && vb > 0 ? (sab - sa * sb / n) / std::sqrt(va * vb) : 0;
}

// The frame of the shot's span whose change from the frame before agrees best with the change
// from the dumped frame before the trigger to the trigger frame. The rig's noise is new in every
// frame while its background stays, so only the right pair of sequence numbers correlates.
Match BestFrame(rig::CameraScene& scene, const std::vector<std::uint8_t>& before,
                const std::vector<std::uint8_t>& trigger,
                const simulator::usb::SensorWindow& window, const std::vector<TruthFrame>& frames,
                std::int64_t impactBusNs) {
    const TruthFrame& first = frames.front();
    const TruthFrame& last = frames.back();
    const double period = (last.t - first.t) / static_cast<double>(last.sequence - first.sequence);
    const auto render = [&](std::uint64_t s) {
        std::vector<std::uint8_t> frame(trigger.size());
        const double t =
            first.t + (static_cast<double>(s) - static_cast<double>(first.sequence)) * period;
        scene.RenderWindow(frame, window, {rig::kNominalExposureUs, rig::kNominalGain}, s,
                           simulator::usb::Time{impactBusNs + static_cast<std::int64_t>(t * 1e9)});
        return frame;
    };
    const std::vector<double> seen = BlockChange(before, trigger, window.width, window.height);
    Match best;
    const std::uint64_t from =
        first.sequence > kEarlierFrames + 1 ? first.sequence - kEarlierFrames : 1;
    std::vector<std::uint8_t> previous = render(from - 1);
    for (std::uint64_t s = from; s <= last.sequence; ++s) {
        std::vector<std::uint8_t> current = render(s);
        const double score =
            Correlation(seen, BlockChange(previous, current, window.width, window.height));
        if (score > best.score) best = {score, s};
        previous = std::move(current);
    }
    return best;
}

bool Measured(const std::string& folder) {
    return folder.find("(S ") != std::string::npos && folder.back() == ')';
}

}  // namespace

Figures TriggerTo7101(const rig::ShotScript& script, const fs::path& work,
                      const std::vector<std::int64_t>& arrivalsBusNs) {
    Figures run;
    // As the rig in front of the sensor starts: its frames' noise counts from script time 0.
    rig::RigOptions options;
    options.start = rig::Playback::Start::BothCameras;
    auto made = rig::Rig::Make(script, options);
    if (!made.rig) {
        run.problems.push_back("the rig for the renders: " +
                               (made.errors.empty() ? std::string("?") : made.errors.front()));
        return run;
    }
    std::vector<fs::path> folders;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(work / "data", error))
        if (Measured(entry.path().filename().string())) folders.push_back(entry.path());

    std::ifstream truth(work / "rig_truth.jsonl");
    for (std::string line; std::getline(truth, line);) {
        const json shot = json::parse(line, nullptr, false);
        if (!shot.is_object() || !shot["busTimeNs"].is_number()) continue;
        const std::string club = shot.value("club", "");
        // A right-handed putt is the side camera's to report.
        const bool side = club == "Putter" && shot.value("hand", "") == "right";
        const json& listed = shot["frames"][side ? "side" : "main"];
        if (listed.size() < 2) {
            run.problems.push_back(club + ": the truth log lists too few frames");
            continue;
        }
        std::vector<TruthFrame> frames;
        for (const json& f : listed)
            frames.push_back({f["sequence"].get<std::uint64_t>(), f["t"].get<double>()});
        const json& w = listed.front()["window"];
        const simulator::usb::SensorWindow window{w[0].get<int>(), w[1].get<int>(), w[2].get<int>(),
                                                  w[3].get<int>()};
        const auto impactBusNs = shot["busTimeNs"].get<std::int64_t>();
        made.rig->StartAt(simulator::usb::Time{
            impactBusNs - static_cast<std::int64_t>(shot["time"].get<double>() * 1e9)});

        Match best;
        const std::string role = side ? "(TopSide)" : "(TopMain)";
        for (const fs::path& folder : folders) {
            if (folder.filename().string().find(role) == std::string::npos) continue;
            const std::size_t frameBytes = static_cast<std::size_t>(window.width) * window.height;
            const auto before = ReadDump(folder / "image_prev.bmp", frameBytes);
            const auto trigger = ReadDump(folder / "image_0.bmp", frameBytes);
            if (!before || !trigger) continue;
            const Match m =
                BestFrame(made.rig->Scene(side ? rig::CameraRole::Side : rig::CameraRole::Main),
                          *before, *trigger, window, frames, impactBusNs);
            if (m.score > best.score) best = m;
        }
        // The right frame correlates at about 0.98 and more, any other near 0.
        if (best.score < 0.5) {
            run.problems.push_back(club + ": no shot folder holds its trigger frame");
            continue;
        }
        const double period = (frames.back().t - frames.front().t) /
                              static_cast<double>(frames.back().sequence - frames.front().sequence);
        const double triggerT = frames.front().t + (static_cast<double>(best.sequence) -
                                                    static_cast<double>(frames.front().sequence)) *
                                                       period;
        const std::int64_t triggerNs = impactBusNs + static_cast<std::int64_t>(triggerT * 1e9);
        const auto arrival = std::find_if(arrivalsBusNs.begin(), arrivalsBusNs.end(),
                                          [&](std::int64_t a) { return a > triggerNs; });
        if (arrival == arrivalsBusNs.end()) {
            run.problems.push_back(club + ": no 7101 after its trigger frame");
            continue;
        }
        // The burst ends with its last frame: n - 1 reads after the trigger frame, every other
        // camera frame on a putt.
        const int burst = club == "Bunker" ? kBunkerBurst : kBurst;
        const int spanned = (burst - 1) * (club == "Putter" ? 2 : 1);
        run.shots.push_back({club, static_cast<double>(*arrival - triggerNs) / 1e6,
                             spanned * period * 1000, best.score, triggerNs, *arrival});
    }
    return run;
}

std::optional<std::int64_t> ScriptOriginBusNs(const fs::path& work) {
    std::ifstream truth(work / "rig_truth.jsonl");
    for (std::string line; std::getline(truth, line);) {
        const json shot = json::parse(line, nullptr, false);
        if (!shot.is_object() || !shot["busTimeNs"].is_number() || !shot["time"].is_number())
            continue;
        return shot["busTimeNs"].get<std::int64_t>() -
               static_cast<std::int64_t>(std::llround(shot["time"].get<double>() * 1e9));
    }
    return std::nullopt;
}

}  // namespace bench_trigger
