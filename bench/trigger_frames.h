#pragma once
// From a shot's trigger frame to its SENSOR_SHOT_RESULT (7101) at the golf client, for every
// shot a run of the sensor on the golf rig reported: the trigger frame is the burst's first
// frame, which the shot folder keeps as "image_0.bmp", the frame before it as "image_prev.bmp".
// It is told apart from its neighbours by the rig's frame-to-frame noise, which depends on the
// frame's time in the script alone: a rig of the same script renders every candidate frame of
// the shot's span (the truth log lists the frames near impact with their sequence numbers and
// times), and the candidate whose change from the frame before correlates with the dumps' change
// is the trigger frame. Its time on the bus clock comes from the truth log. The burst's length
// beside it assumes no frame was lost on the way.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "simulator/rig/shot_script.h"

namespace bench_trigger {

struct ShotFigure {
    std::string club;
    double triggerTo7101Ms = 0;
    double burstMs = 0;             // the frames from the trigger frame to the last burst frame
    double matched = 0;             // the correlation that picked the trigger frame
    std::int64_t triggerBusNs = 0;  // the trigger frame's time on the bus clock
    std::int64_t arrivalBusNs = 0;  // its 7101's arrival at the client
};

struct Figures {
    std::vector<ShotFigure> shots;
    std::vector<std::string> problems;
};

// `work`: the sensor's working directory (its "data" folders and the rig's "rig_truth.jsonl");
// `arrivalsBusNs`: when each 7101 reached the client, on the rig's bus clock, in order.
Figures TriggerTo7101(const simulator::rig::ShotScript& script, const std::filesystem::path& work,
                      const std::vector<std::int64_t>& arrivalsBusNs);

// Script time 0 on the bus clock, from the truth log in `work`; nullopt without a shot in it.
std::optional<std::int64_t> ScriptOriginBusNs(const std::filesystem::path& work);

}  // namespace bench_trigger
