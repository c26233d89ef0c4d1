#pragma once
// Helpers of the rig's tests: scripts from text, rigs with their clock origin at bus time 0,
// renders at a script time, and the luminance the camera would make of the mosaic.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "simulator/rig/palette.h"
#include "simulator/rig/rig.h"
#include "simulator/rig/shot_script.h"

namespace rig_test {

using namespace simulator::rig;
using simulator::usb::SensorExposure;
using simulator::usb::SensorWindow;
using simulator::usb::Time;

inline std::filesystem::path ScriptsDir() {
    return RIG_SCRIPTS_DIR;
}

inline std::vector<std::filesystem::path> ShippedScripts() {
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(ScriptsDir()))
        if (e.path().extension() == ".json") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

inline ShotScript ScriptOf(const std::string& json) {
    ScriptLoad load = ParseShotScript(json);
    EXPECT_TRUE(load.errors.empty()) << (load.errors.empty() ? "" : load.errors.front());
    return load.script.value_or(ShotScript{});
}

// A rig whose script time 0 is bus time 0.
inline std::unique_ptr<Rig> RigOf(const ShotScript& script, const RigOptions& options = {}) {
    Rig::Made made = Rig::Make(script, options);
    EXPECT_TRUE(made.errors.empty()) << (made.errors.empty() ? "" : made.errors.front());
    if (made.rig) made.rig->StartAt(Time{0});
    return std::move(made.rig);
}

inline Time AtSeconds(double s) {
    return Time{static_cast<std::int64_t>(std::llround(s * 1e9))};
}

inline constexpr SensorExposure kNominal{kNominalExposureUs, kNominalGain};

inline std::vector<std::uint8_t> Render(CameraScene& scene, const SensorWindow& window,
                                        double scriptTime, std::uint64_t sequence = 1,
                                        SensorExposure exposure = kNominal) {
    std::vector<std::uint8_t> out(std::size_t(window.width) * window.height, 0xEE);
    scene.RenderWindow(out, window, exposure, sequence, AtSeconds(scriptTime));
    return out;
}

inline SensorWindow BaseRegion() {
    return {kBaseRoiX, kBaseRoiY, kRoiSize, kRoiSize};
}

// The luminance of the 2 x 2 colour cell whose top-left lies at sensor pixel (x, y) (both
// even), from a mosaic of `window`: the colour weights of the camera library.
inline double CellLuma(const std::vector<std::uint8_t>& m, const SensorWindow& window, int x,
                       int y) {
    auto at = [&](int px, int py) {
        return double(m[std::size_t(py - window.y) * window.width + (px - window.x)]);
    };
    Rgb c{at(x, y + 1), (at(x, y) + at(x + 1, y + 1)) / 2, at(x + 1, y)};
    return CameraLuma(c);
}

}  // namespace rig_test
