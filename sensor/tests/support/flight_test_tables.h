#pragma once
// Flight tables for tests: the generated standard table, and small tables whose records
// are recognisable by their points.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "simulator/tools/flight_table_file.h"

namespace flight_test {

namespace sf = simulator::flight;

// A file name of its own in the test temporary directory, removed at the end.
class ScratchFile {
  public:
    ScratchFile()
        : m_path(std::filesystem::path(testing::TempDir()) /
                 ("flight-test-" + std::to_string(std::random_device{}()) + "-" +
                  testing::UnitTest::GetInstance()->current_test_info()->name() + ".bi")) {}
    ~ScratchFile() {
        std::error_code ignored;
        std::filesystem::remove(m_path, ignored);
    }
    const std::filesystem::path& Path() const { return m_path; }

  private:
    std::filesystem::path m_path;
};

// Record k of the grid: speed and elevation of its slot, carry 100 + k, and one point
// (k, 10000 + k) that names it.
inline sf::Flight GridRecord(int k) {
    sf::Flight f;
    f.speedMph = 10.0f * static_cast<float>(k / 31 + 1);
    f.elevationDeg = 2.0f * static_cast<float>(k % 31);
    f.carry = 100.0f + static_cast<float>(k);
    f.flightTime = 0.5f;
    f.points = {{static_cast<float>(k), 10000.0f + static_cast<float>(k)}};
    return f;
}

inline std::vector<sf::Flight> Grid(int records = 620) {
    std::vector<sf::Flight> flights;
    for (int k = 0; k < records; ++k) flights.push_back(GridRecord(k));
    return flights;
}

// Which grid record this is, from its point; -1 for none.
template <typename Record>
int GridIndex(const Record* r) {
    return r && r->m_count == 1 ? static_cast<int>(r->m_points[0].height) : -1;
}

inline void WriteBytes(const std::filesystem::path& file, const std::vector<unsigned char>& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << file;
}

inline void WriteFlights(const std::filesystem::path& file,
                         const std::vector<sf::Flight>& flights) {
    WriteBytes(file, sf::EncodeTable(flights));
}

// printf into a string, to build the expected diagnostics.
template <typename... Args>
std::string Format(const char* format, Args... args) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, format, args...);
    return buffer;
}

}  // namespace flight_test
