/*
 * Turns ReceivedMessage and RequestOutcome values into one human-readable line and one JSON object
 * each. A payload is decoded only when the message is SENSOR_CLIENT_MESSAGE with the matching code
 * and, for shot results and club areas, only when the snapshot has exactly the record's size;
 * otherwise the text gets no " | " part and the JSON no "payload" key. Every number is written
 * through std::to_chars or nlohmann's serializer, never printf, so a decimal-comma locale changes
 * nothing.
 */
#include "message_format.h"

#include <charconv>
#include <cstring>
#include <nlohmann/json.hpp>

#include "sorvane/client_link.h"

namespace sim::client {

namespace {

using Json = nlohmann::ordered_json;

// to_chars ignores the locale: 55.5 at precision 2 is "55.50" even where the decimal separator is
// a comma.
std::string Fixed(double value, int precision) {
    char buffer[64];
    auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision);
    return std::string(buffer, result.ptr);
}

// A float as its shortest text reads back (1.1f as 1.1, not 1.100000023841858).
double Shortest(float value) {
    // The float is printed as its shortest round-trip text and read back as a double, so 30.74f
    // reaches JSON as 30.74 and a reader comparing with 30.74 matches.
    char buffer[32];
    auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    double result = 0;
    std::from_chars(buffer, written.ptr, result);
    return result;
}

// memcpy avoids alignment and aliasing trouble with vector bytes; the caller must make sure offset
// plus the record's size fits, by the exact size checks for shots and areas and by PointCount for
// trajectories.
template <typename Record>
Record Decode(const std::vector<std::uint8_t>& payload, std::size_t offset = 0) {
    Record record;
    std::memcpy(&record, payload.data() + offset, sizeof record);
    return record;
}

bool IsClientMessage(const ReceivedMessage& m, std::uint64_t code) {
    return m.message == SENSOR_CLIENT_MESSAGE && m.code == code;
}

// Whole points only: a payload of two and a half points counts as 2, and the trailing bytes are
// never read.
std::size_t PointCount(const ReceivedMessage& m) {
    return m.payload.size() / sizeof(SensorTrajectoryPoint);
}

std::string Point(const SensorTrajectoryPoint& p) {
    return "(" + Fixed(p.x, 2) + ", " + Fixed(p.y, 2) + ", " + Fixed(p.z, 2) + ")";
}

// The flags come first so a failed snapshot is reported instead of decoded; a shot or areas
// payload of another size and any other code give empty text, which DescribeMessage leaves out.
std::string DescribePayload(const ReceivedMessage& m) {
    if (m.noSharedMemory) return "no shared memory";
    if (m.payloadCutOff) return "payload cut off: the block shrank";
    if (IsClientMessage(m, SENSOR_SHOT_RESULT) && m.payload.size() == sizeof(SensorShotRecord)) {
        auto r = Decode<SensorShotRecord>(m.payload);
        return "club " + std::to_string(r.m_clubNumber) + " type " + std::to_string(r.m_clubType) +
               " path " + std::to_string(r.m_clubPath) + " speed " + Fixed(r.m_speed, 2) + " h " +
               Fixed(r.m_HAngle, 2) + " v " + Fixed(r.m_VAngle, 2) + " derived " +
               Fixed(r.m_derivedSpeed, 2) + " back " + Fixed(r.m_backSpin, 1) + " side " +
               Fixed(r.m_sideSpin, 1);
    }
    if (IsClientMessage(m, SENSOR_CLUB_AREAS) && m.payload.size() == sizeof(SensorClubAreaRecord)) {
        auto r = Decode<SensorClubAreaRecord>(m.payload);
        // Index order here matches m_inArea order, and PayloadJson uses the same names at the same
        // indexes.
        static constexpr const char* kNames[] = {"driver", "iron", "putter", "rough", "bunker"};
        std::string text = "areas";
        for (int i = 0; i < 5; ++i)
            text += std::string(" ") + kNames[i] + " " + std::to_string(r.m_inArea[i]);
        return text;
    }
    // No size check is needed: zero whole points prints "0 points" and skips first and last; the
    // last point starts (n - 1) points into the payload.
    if (IsClientMessage(m, SENSOR_TRAJECTORY)) {
        std::size_t n = PointCount(m);
        std::string text = std::to_string(n) + " points";
        if (n > 0) {
            text += " first " + Point(Decode<SensorTrajectoryPoint>(m.payload)) + " last " +
                    Point(Decode<SensorTrajectoryPoint>(m.payload,
                                                        (n - 1) * sizeof(SensorTrajectoryPoint)));
        }
        return text;
    }
    return {};
}

// Null means no decodable payload, and MessageJson then omits the key; floats go through Shortest,
// integers stay as they are.
Json PayloadJson(const ReceivedMessage& m) {
    if (IsClientMessage(m, SENSOR_SHOT_RESULT) && m.payload.size() == sizeof(SensorShotRecord)) {
        auto r = Decode<SensorShotRecord>(m.payload);
        return Json{{"club_number", r.m_clubNumber},
                    {"club_type", r.m_clubType},
                    {"club_path", r.m_clubPath},
                    {"h_angle", Shortest(r.m_HAngle)},
                    {"v_angle", Shortest(r.m_VAngle)},
                    {"speed", Shortest(r.m_speed)},
                    {"derived_speed", Shortest(r.m_derivedSpeed)},
                    {"back_spin", Shortest(r.m_backSpin)},
                    {"side_spin", Shortest(r.m_sideSpin)}};
    }
    if (IsClientMessage(m, SENSOR_CLUB_AREAS) && m.payload.size() == sizeof(SensorClubAreaRecord)) {
        auto r = Decode<SensorClubAreaRecord>(m.payload);
        return Json{{"driver", r.m_inArea[0]},
                    {"iron", r.m_inArea[1]},
                    {"putter", r.m_inArea[2]},
                    {"rough", r.m_inArea[3]},
                    {"bunker", r.m_inArea[4]}};
    }
    if (IsClientMessage(m, SENSOR_TRAJECTORY)) {
        Json points = Json::array();
        for (std::size_t i = 0; i < PointCount(m); ++i) {
            auto p = Decode<SensorTrajectoryPoint>(m.payload, i * sizeof(SensorTrajectoryPoint));
            points.push_back(Json::array({Shortest(p.x), Shortest(p.y), Shortest(p.z)}));
        }
        return Json{{"points", std::move(points)}};
    }
    return nullptr;
}

// "?" is reached only for a value outside the four enumerators.
const char* StatusName(platform::winmsg::SendStatus status) {
    switch (status) {
        case platform::winmsg::SendStatus::Answered:
            return "answered";
        case platform::winmsg::SendStatus::NoWindow:
            return "no window";
        case platform::winmsg::SendStatus::PeerGone:
            return "window gone";
        case platform::winmsg::SendStatus::TimedOut:
            return "timed out";
    }
    return "?";
}

// A lock-window request shows neither code nor lParam; a message other than the two known ones
// shows its number only.
std::string RequestText(const PeerRequest& r) {
    std::string text = r.mode == PeerRequest::Mode::Send ? "send " : "post ";
    text += std::to_string(r.message);
    if (r.message == SENSOR_CLIENT_MESSAGE) {
        text += " " + std::to_string(r.code);
        std::string name = CodeName(r.code);
        if (!name.empty()) text += " " + name;
        text += " lParam " + std::to_string(r.lParam);
    } else if (r.message == SENSOR_LOCK_WINDOW) {
        text += " SENSOR_LOCK_WINDOW";
    }
    return text;
}

}  // namespace

// For example 7101 gives "SENSOR_SHOT_RESULT"; an unknown code gives an empty string so callers
// add no name.
std::string CodeName(std::uint64_t code) {
    switch (code) {
        case SENSOR_SET_CLUB:
            return "SENSOR_SET_CLUB";
        case SENSOR_SHOT_RESULT:
            return "SENSOR_SHOT_RESULT";
        case SENSOR_READY:
            return "SENSOR_READY";
        case SENSOR_NOT_READY:
            return "SENSOR_NOT_READY";
        case SENSOR_CAMERA_QUERY:
            return "SENSOR_CAMERA_QUERY";
        case SENSOR_CAMERAS_OK:
            return "SENSOR_CAMERAS_OK";
        case SENSOR_CAMERA1_MISSING:
            return "SENSOR_CAMERA1_MISSING";
        case SENSOR_CAMERA2_MISSING:
            return "SENSOR_CAMERA2_MISSING";
        case SENSOR_CAMERA1_LOST:
            return "SENSOR_CAMERA1_LOST";
        case SENSOR_CAMERA2_LOST:
            return "SENSOR_CAMERA2_LOST";
        case SENSOR_CLOSE:
            return "SENSOR_CLOSE";
        case SENSOR_CLUB_AREAS:
            return "SENSOR_CLUB_AREAS";
        case SENSOR_TRAJECTORY:
            return "SENSOR_TRAJECTORY";
        default:
            return {};
    }
}

std::string DescribeMessage(const ReceivedMessage& m) {
    // Right-aligned to ten characters: 1234.5678 becomes "1234.568", eight characters, so two
    // spaces go in front; longer times are not cut.
    std::string time = Fixed(m.arrivalMs, 3);
    std::string text = std::string(time.size() < 10 ? 10 - time.size() : 0, ' ') + time + " ms  " +
                       (m.sent ? "send " : "post ") + std::to_string(m.message) + " " +
                       std::to_string(m.code);
    // A name is added only for SENSOR_CLIENT_MESSAGE, so message 9024 with code 0 shows just its
    // numbers.
    std::string name = m.message == SENSOR_CLIENT_MESSAGE ? CodeName(m.code) : "";
    if (!name.empty()) text += " " + name;
    text += " lParam " + std::to_string(m.lParam);
    std::string payload = DescribePayload(m);
    if (!payload.empty()) text += " | " + payload;
    return text;
}

std::string MessageJson(const ReceivedMessage& m) {
    // ordered_json keeps insertion order, so keys are written t_ms, kind, message, code and so on;
    // the two flags appear only when true.
    Json j;
    j["t_ms"] = m.arrivalMs;
    j["kind"] = m.sent ? "send" : "post";
    j["message"] = m.message;
    j["code"] = m.code;
    if (m.message == SENSOR_CLIENT_MESSAGE && !CodeName(m.code).empty())
        j["name"] = CodeName(m.code);
    j["lparam"] = m.lParam;
    if (m.noSharedMemory) j["no_shared_memory"] = true;
    if (m.payloadCutOff) j["payload_cut_off"] = true;
    Json payload = PayloadJson(m);
    if (!payload.is_null()) j["payload"] = std::move(payload);
    return j.dump();
}

std::string DescribeOutcome(const RequestOutcome& o) {
    std::string text = "request " + RequestText(o.request) + " -> ";
    // A post reports only whether it was queued; a send reports its status and adds the answer
    // only when answered.
    if (o.request.mode == PeerRequest::Mode::Post)
        return text + (o.delivered ? "posted" : "not delivered");
    text += StatusName(o.status);
    if (o.status == platform::winmsg::SendStatus::Answered)
        text += ", answer " + std::to_string(o.answer);
    return text;
}

std::string OutcomeJson(const RequestOutcome& o) {
    Json j;
    j["request"] = o.request.mode == PeerRequest::Mode::Send ? "send" : "post";
    j["message"] = o.request.message;
    j["code"] = o.request.code;
    j["lparam"] = o.request.lParam;
    j["delivered"] = o.delivered;
    // status and answer appear only for sends, the answer even when the send was not answered, as
    // whatever the outcome holds.
    if (o.request.mode == PeerRequest::Mode::Send) {
        j["status"] = StatusName(o.status);
        j["answer"] = o.answer;
    }
    return j.dump();
}

}  // namespace sim::client
