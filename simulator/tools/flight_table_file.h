#pragma once
// Writes the sensor's ball-flight table file ("data.bi").
//
// Little-endian, every item 4 bytes: a header value (here the number of records), then
// the records one after another. A record is a lead value (here its index), the point
// count, carry, a reserved value (here the flight time in seconds), elevation in degrees
// and launch speed in mph, then count (height, distance) pairs, then two trailing values
// (here the apex height and the descent angle). A record without points ends after its
// speed: 24 bytes.
//
// The sensor finds a curve by position: 20 rows of 10, 20, ..., 200 mph by 31 columns of
// 0, 2, ..., 60 degrees, row after row, each record's speed and elevation exactly those.
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "simulator/tools/flight_model.h"

namespace simulator::flight {

inline constexpr int kTableRows = 20;
inline constexpr int kTableColumns = 31;
inline constexpr float kRowSpeedStepMph = 10;
inline constexpr float kColumnElevationStepDeg = 2;

// The 620 flights of the table, in file order.
std::vector<Flight> StandardTable();

std::vector<unsigned char> EncodeTable(std::span<const Flight> flights);

// Writes through a temporary file beside the target and renames it into place, so a
// reader never sees a half-written table. Returns false with a message on failure.
bool WriteTable(const std::filesystem::path& file, std::span<const Flight> flights,
                std::string& error);

}  // namespace simulator::flight
