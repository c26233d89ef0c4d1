/*
 * Builds the standard table of flights, encodes it to the sensor's byte layout and writes it to
 * disk. StandardTable calls Fly for each speed row and elevation column in file order; EncodeTable
 * packs each value as four little-endian bytes through an Encoder; WriteTable saves the bytes
 * through a temporary file renamed onto the target.
 */
#include "simulator/tools/flight_table_file.h"

#include <bit>
#include <cstdint>
#include <fstream>
#include <system_error>

namespace simulator::flight {

std::vector<Flight> StandardTable() {
    std::vector<Flight> flights;
    flights.reserve(kTableRows * kTableColumns);
    // Row r is (r + 1) * 10 mph and column c is 2c degrees: record 0 is 10 mph at 0 degrees,
    // record 619 is 200 mph at 60.
    for (int row = 0; row < kTableRows; ++row)
        for (int column = 0; column < kTableColumns; ++column)
            flights.push_back(Fly(kRowSpeedStepMph * static_cast<float>(row + 1),
                                  kColumnElevationStepDeg * static_cast<float>(column)));
    return flights;
}

namespace {

class Encoder {
  public:
    // Low byte first, whatever the host's byte order.
    void U32(std::uint32_t v) {
        for (int shift = 0; shift < 32; shift += 8)
            m_bytes.push_back(static_cast<unsigned char>(v >> shift));
    }
    void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
    // bit_cast keeps the float's exact bit pattern.
    void F32(float v) { U32(std::bit_cast<std::uint32_t>(v)); }
    std::vector<unsigned char> Take() { return std::move(m_bytes); }

  private:
    std::vector<unsigned char> m_bytes;
};

}  // namespace

std::vector<unsigned char> EncodeTable(std::span<const Flight> flights) {
    Encoder out;
    // The header and each record's lead value are the count and index as signed 32-bit values.
    out.I32(static_cast<std::int32_t>(flights.size()));
    std::int32_t index = 0;
    for (const Flight& f : flights) {
        out.I32(index++);
        out.I32(static_cast<std::int32_t>(f.points.size()));
        out.F32(f.carry);
        out.F32(f.flightTime);
        out.F32(f.elevationDeg);
        out.F32(f.speedMph);
        // A pointless record also drops apex and descent angle, six values in all; Fly gives at
        // least two points.
        if (f.points.empty()) continue;
        for (const CurvePoint& p : f.points) {
            out.F32(p.height);
            out.F32(p.distance);
        }
        out.F32(f.apex);
        out.F32(f.descentAngle);
    }
    return out.Take();
}

bool WriteTable(const std::filesystem::path& file, std::span<const Flight> flights,
                std::string& error) {
    std::vector<unsigned char> bytes = EncodeTable(flights);
    std::filesystem::path temporary = file;
    // The temporary sits beside the target, so the rename stays within one directory.
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        // Checked after close, so a failure while flushing is caught too.
        out.close();
        if (!out) {
            error = "cannot write " + temporary.string();
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temporary, file, ec);
    if (ec) {
        error =
            "cannot rename " + temporary.string() + " to " + file.string() + ": " + ec.message();
        // The rename message is already formed, so reusing ec for the removal loses nothing.
        std::filesystem::remove(temporary, ec);
        return false;
    }
    return true;
}

}  // namespace simulator::flight
