#pragma once
// The golfer's choices a shot script names: the club type (numbered as the sensor numbers
// them), the hand the golfer plays with and the path the club head takes through the ball.
#include <array>
#include <optional>
#include <string_view>

namespace simulator::rig {

enum class ClubType { Driver = 0, Iron = 1, Putter = 2, Rough = 3, Bunker = 4 };
inline constexpr std::array<ClubType, 5> kClubTypes = {
    ClubType::Driver, ClubType::Iron, ClubType::Putter, ClubType::Rough, ClubType::Bunker};

enum class Hand { Right, Left };

// Seen from above with the target ahead: in-to-out moves away from the golfer as it goes
// through the ball, out-to-in towards the golfer.
enum class ClubPath { Square, InToOut, OutToIn };

std::string_view Name(ClubType club);  // "Driver", "Iron", "Putter", "Rough", "Bunker"
std::string_view Name(Hand hand);      // "right", "left"
std::string_view Name(ClubPath path);  // "square", "in-to-out", "out-to-in"

// Case-insensitive; nullopt for an unknown name.
std::optional<ClubType> ClubTypeNamed(std::string_view name);
std::optional<Hand> HandNamed(std::string_view name);
std::optional<ClubPath> ClubPathNamed(std::string_view name);

}  // namespace simulator::rig
