/*
 * Turns a JSON shot script into a ShotScript, checking every key, range and named choice, and
 * collecting all errors rather than stopping at the first. ParseShotScript reads the top-level
 * name, hand, cameras and events. It hands each camera pose to ReadPose and each event to
 * ReadEvent, which passes hit and swing bodies on to ReadStrike. All of them report through one
 * shared Reader, and each message is prefixed with where it was found. The script is returned only
 * when no error was recorded. LoadShotScript reads a whole file and passes its text to
 * ParseShotScript.
 */
#include "simulator/rig/shot_script.h"

#include <fstream>
#include <initializer_list>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>

namespace simulator::rig {

namespace {

using Json = nlohmann::json;

// Collects the errors of one document, each with the place it was found.
class Reader {
  public:
    // Messages in the order found, each as "where: what"; ParseShotScript moves them into its
    // result.
    std::vector<std::string> errors;

    void Error(const std::string& where, const std::string& what) {
        errors.push_back(where + ": " + what);
    }

    // Keys of `object` outside `known` are errors.
    void OnlyKeys(const Json& object, const std::string& where,
                  std::initializer_list<std::string_view> known) {
        // Every key is checked, so one object can add several unknown-key errors, and the known
        // keys are still read afterwards.
        for (auto it = object.begin(); it != object.end(); ++it) {
            bool found = false;
            for (auto k : known) found = found || it.key() == k;
            if (!found) Error(where, "unknown key \"" + it.key() + "\"");
        }
    }

    // Returns nullopt both for an absent key and for a bad value, but only a bad value records an
    // error, so callers use value_or for defaults. Bounds are inclusive: a speed of 90.0 passes
    // and 90.01 fails.
    std::optional<double> Number(const Json& object, const std::string& where, const char* key,
                                 double low, double high, const char* unit) {
        auto it = object.find(key);
        if (it == object.end()) return std::nullopt;
        if (!it->is_number() || it->get<double>() < low || it->get<double>() > high) {
            std::ostringstream text;
            // The classic locale prints the bounds with a dot decimal point whatever the global
            // locale is, so messages read the same everywhere.
            text.imbue(std::locale::classic());
            text << '"' << key << "\" must be a number from " << low << " to " << high << ' '
                 << unit;
            Error(where, text.str());
            return std::nullopt;
        }
        return it->get<double>();
    }

    // A non-string value and a name that lookup rejects give the same "must be one of" error
    // listing choices. An absent key is not an error and yields nullopt.
    template <class T>
    std::optional<T> Named(const Json& object, const std::string& where, const char* key,
                           std::optional<T> (*lookup)(std::string_view), const char* choices) {
        auto it = object.find(key);
        if (it == object.end()) return std::nullopt;
        std::optional<T> value;
        if (it->is_string()) value = lookup(it->get<std::string>());
        if (!value) Error(where, std::string("\"") + key + "\" must be one of " + choices);
        return value;
    }
};

// These are used only as message text; the spellings actually accepted are whatever ClubTypeNamed,
// ClubPathNamed and HandNamed take.
constexpr const char* kClubNames = "Driver, Iron, Putter, Rough, Bunker";
constexpr const char* kPathNames = "square, in-to-out, out-to-in";
constexpr const char* kHandNames = "right, left";

// Starts from the caller's default pose and overwrites only fields that are present and valid. A
// bad field keeps its default, while its error still withholds the script.
std::optional<CameraPose> ReadPose(Reader& r, const Json& object, const std::string& where,
                                   CameraPose pose) {
    if (!object.is_object()) {
        r.Error(where, "must be an object");
        return std::nullopt;
    }
    r.OnlyKeys(object, where, {"distance", "tilt", "roll"});
    if (auto v = r.Number(object, where, "distance", 1.0, 10.0, "m")) pose.distance = *v;
    if (auto v = r.Number(object, where, "tilt", -45.0, 45.0, "degrees")) pose.tiltDeg = *v;
    if (auto v = r.Number(object, where, "roll", -45.0, 45.0, "degrees")) pose.rollDeg = *v;
    return pose;
}

// With hit set, speed is required and the ball fields and club may be given; a swing accepts only
// the club-path fields. For a non-object, the strike comes back default-built with the error
// recorded.
Strike ReadStrike(Reader& r, const Json& object, const std::string& where, bool hit) {
    Strike s;
    if (!object.is_object()) {
        r.Error(where, "must be an object");
        return s;
    }
    if (hit) {
        r.OnlyKeys(object, where,
                   {"speed", "hAngle", "vAngle", "backSpin", "sideSpin", "path", "pathAngle",
                    "clubSpeed", "hand", "club"});
        // The missing speed is reported here because Number stays silent on absent keys; speed
        // then falls to 0.
        if (!object.contains("speed")) r.Error(where, "\"speed\" is missing");
        s.speed = r.Number(object, where, "speed", 0.1, 90.0, "m/s").value_or(0);
        s.hAngle = r.Number(object, where, "hAngle", -30.0, 30.0, "degrees").value_or(0);
        s.vAngle = r.Number(object, where, "vAngle", 0.0, 60.0, "degrees").value_or(0);
        s.backSpin = r.Number(object, where, "backSpin", 0.0, 15000.0, "rpm").value_or(0);
        s.sideSpin = r.Number(object, where, "sideSpin", -6000.0, 6000.0, "rpm").value_or(0);
        s.club = r.Named<ClubType>(object, where, "club", &ClubTypeNamed, kClubNames);
    } else {
        r.OnlyKeys(object, where, {"path", "pathAngle", "clubSpeed", "hand"});
    }
    s.path = r.Named<ClubPath>(object, where, "path", &ClubPathNamed, kPathNames)
                 .value_or(ClubPath::Square);
    // The default pathAngle depends on the path already read: 0 for square, 4 degrees otherwise.
    // So {"path": "in-to-out"} gets 4, while {"pathAngle": 5} alone stays square with 5 and fails
    // the next check.
    s.pathAngle = r.Number(object, where, "pathAngle", 0.0, 20.0, "degrees")
                      .value_or(s.path == ClubPath::Square ? 0.0 : 4.0);
    if (s.path == ClubPath::Square && s.pathAngle != 0)
        r.Error(where, "a square path has no \"pathAngle\"");
    // clubSpeed and hand stay empty when absent rather than being defaulted here.
    s.clubSpeed = r.Number(object, where, "clubSpeed", 0.5, 70.0, "m/s");
    s.hand = r.Named<Hand>(object, where, "hand", &HandNamed, kHandNames);
    return s;
}

// The first of wait, place, hit, swing and remove that is present decides the kind, and OnlyKeys
// then flags any second kind key as unknown. The event is appended only if it parsed far enough.
void ReadEvent(Reader& r, const Json& e, std::size_t index, ShotScript& script) {
    // Events are numbered from 1 in messages, so the third array element is "event 3".
    std::string where = "event " + std::to_string(index + 1);
    if (!e.is_object() || e.size() < 1) {
        r.Error(where, "must be an object with one of wait, place, hit, swing, remove");
        return;
    }
    ScriptEvent event;
    if (e.contains("wait")) {
        where += " (wait)";
        r.OnlyKeys(e, where, {"wait"});
        event.kind = ScriptEvent::Kind::Wait;
        auto seconds = r.Number(e, where, "wait", 0.0, 3600.0, "seconds");
        // An invalid wait is dropped rather than kept as zero seconds; its error already withholds
        // the script.
        if (!seconds) return;
        event.seconds = *seconds;
    } else if (e.contains("place")) {
        where += " (place)";
        r.OnlyKeys(e, where, {"place", "offset"});
        event.kind = ScriptEvent::Kind::Place;
        auto area = r.Named<ClubType>(e, where, "place", &ClubTypeNamed, kClubNames);
        if (!area) return;
        event.area = *area;
        if (auto it = e.find("offset"); it != e.end()) {
            if (!it->is_array() || it->size() != 2 || !(*it)[0].is_number() ||
                !(*it)[1].is_number()) {
                r.Error(where, "\"offset\" must be [x, y] in metres");
                return;
            }
            // When "offset" is absent, the event keeps its default-built offset.
            event.offset = {(*it)[0].get<double>(), (*it)[1].get<double>()};
        }
    } else if (e.contains("hit")) {
        where += " (hit)";
        r.OnlyKeys(e, where, {"hit"});
        event.kind = ScriptEvent::Kind::Hit;
        // contains() above ensures the key is present for this const lookup.
        event.strike = ReadStrike(r, e["hit"], where, true);
    } else if (e.contains("swing")) {
        where += " (swing)";
        r.OnlyKeys(e, where, {"swing"});
        event.kind = ScriptEvent::Kind::Swing;
        event.strike = ReadStrike(r, e["swing"], where, false);
    } else if (e.contains("remove")) {
        where += " (remove)";
        r.OnlyKeys(e, where, {"remove"});
        // Anything but JSON true is an error, yet the event is still appended; the error keeps the
        // script from being returned.
        if (e["remove"] != true) r.Error(where, "\"remove\" must be true");
        event.kind = ScriptEvent::Kind::Remove;
    } else {
        r.Error(where, "must be one of wait, place, hit, swing, remove");
        return;
    }
    script.events.push_back(event);
}

}  // namespace

// Only the poses the script gave replace RigGeometry's defaults; the rest keep them.
RigGeometry ShotScript::Geometry() const {
    RigGeometry g = RigGeometry::Default();
    if (mainPose) g.main = *mainPose;
    if (sidePose) g.side = *sidePose;
    return g;
}

ScriptLoad ParseShotScript(std::string_view text) {
    ScriptLoad result;
    // Parsing without exceptions means a malformed document comes back discarded instead of
    // throwing.
    Json doc = Json::parse(text.begin(), text.end(), nullptr, false);
    if (doc.is_discarded()) {
        result.errors.push_back("not a JSON document");
        return result;
    }
    Reader r;
    ShotScript script;
    // A non-object document returns with just this error; its contents are never inspected.
    if (!doc.is_object()) {
        result.errors.push_back("the script must be a JSON object");
        return result;
    }
    r.OnlyKeys(doc, "script", {"name", "hand", "cameras", "events"});
    if (auto it = doc.find("name"); it != doc.end()) {
        if (it->is_string())
            script.name = it->get<std::string>();
        else
            r.Error("script", "\"name\" must be a text");
    }
    script.hand =
        r.Named<Hand>(doc, "script", "hand", &HandNamed, kHandNames).value_or(Hand::Right);
    if (auto it = doc.find("cameras"); it != doc.end()) {
        if (!it->is_object()) {
            r.Error("cameras", "must be an object");
        } else {
            r.OnlyKeys(*it, "cameras", {"main", "side"});
            // Each pose starts from its default camera, so "main": {"tilt": 5} keeps the default
            // distance and roll.
            RigGeometry defaults = RigGeometry::Default();
            if (it->contains("main"))
                script.mainPose = ReadPose(r, (*it)["main"], "cameras.main", defaults.main);
            if (it->contains("side"))
                script.sidePose = ReadPose(r, (*it)["side"], "cameras.side", defaults.side);
        }
    }
    auto events = doc.find("events");
    // An empty list counts the same as a missing one, so a script needs at least one event.
    if (events == doc.end() || !events->is_array() || events->empty()) {
        r.Error("script", "\"events\" must be a list of events");
    } else {
        for (std::size_t i = 0; i < events->size(); ++i) ReadEvent(r, (*events)[i], i, script);
    }
    result.errors = std::move(r.errors);
    // Any error at all, even one inside an otherwise readable event, withholds the whole script.
    if (result.errors.empty()) result.script = std::move(script);
    return result;
}

ScriptLoad LoadShotScript(const std::filesystem::path& file) {
    // Binary mode hands the bytes to the parser unchanged.
    std::ifstream in(file, std::ios::binary);
    // An unreadable file yields no script and one error naming its path.
    if (!in) return {std::nullopt, {"cannot read " + file.string()}};
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return ParseShotScript(text);
}

}  // namespace simulator::rig
