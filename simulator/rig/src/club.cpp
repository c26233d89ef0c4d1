/*
 * Turns the rig's club types, hands and club paths into the names scripts and logs use, and back.
 * Each parser tries its candidate values in order and returns the first whose Name matches the
 * text ignoring ASCII case. So "DRIVER" and "driver" both give ClubType::Driver, and the parsers
 * accept exactly what the Name functions print.
 */
#include "simulator/rig/club.h"

#include <algorithm>
#include <cctype>

namespace simulator::rig {

namespace {

// The sizes are compared first so that std::equal never reads past the end of b. The cast to
// unsigned char keeps std::tolower defined for bytes above 127.
bool SameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

template <class T, std::size_t N>
std::optional<T> Named(std::string_view name, const std::array<T, N>& values) {
    // The lookup goes through Name(v), so a spelling lives in one place only; text that matches no
    // value, an empty string included, gives nullopt.
    for (T v : values)
        if (SameText(Name(v), name)) return v;
    return std::nullopt;
}

}  // namespace

std::string_view Name(ClubType club) {
    switch (club) {
        case ClubType::Driver:
            return "Driver";
        case ClubType::Iron:
            return "Iron";
        case ClubType::Putter:
            return "Putter";
        case ClubType::Rough:
            return "Rough";
        case ClubType::Bunker:
            return "Bunker";
    }
    return "?";
}

std::string_view Name(Hand hand) {
    return hand == Hand::Right ? "right" : "left";
}

std::string_view Name(ClubPath path) {
    switch (path) {
        case ClubPath::Square:
            return "square";
        case ClubPath::InToOut:
            return "in-to-out";
        case ClubPath::OutToIn:
            return "out-to-in";
    }
    return "?";
}

std::optional<ClubType> ClubTypeNamed(std::string_view name) {
    return Named(name, kClubTypes);
}

std::optional<Hand> HandNamed(std::string_view name) {
    return Named(name, std::array{Hand::Right, Hand::Left});
}

std::optional<ClubPath> ClubPathNamed(std::string_view name) {
    return Named(name, std::array{ClubPath::Square, ClubPath::InToOut, ClubPath::OutToIn});
}

}  // namespace simulator::rig
