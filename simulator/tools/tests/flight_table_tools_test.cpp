/*
 * Tests the flight model and its table file: the assumed back spin per speed, the drag and lift
 * coefficients held flat beyond kMaxSpinParameter, single flights against a vacuum parabola and
 * tour figures, the standard table's 620 records on their speed and elevation grid, the byte
 * layout EncodeTable produces, and WriteTable's success and failure. The two helpers read the
 * encoded bytes back as little-endian values, so each field can be checked at its offset.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <random>

#include "simulator/tools/flight_model.h"
#include "simulator/tools/flight_table_file.h"

namespace sf = simulator::flight;

namespace {

// b.at throws on an offset past the end, so a too-short encoding fails the test rather than
// reading beyond it.
std::uint32_t U32At(const std::vector<unsigned char>& b, std::size_t offset) {
    // The top byte is widened to unsigned 32 bits before its shift by 24, so a byte of 0x80 or
    // more does not shift into an int's sign bit.
    return b.at(offset) | b.at(offset + 1) << 8 | b.at(offset + 2) << 16 |
           static_cast<std::uint32_t>(b.at(offset + 3)) << 24;
}
float F32At(const std::vector<unsigned char>& b, std::size_t offset) {
    // The same four bytes as a float bit for bit, so written floats compare exactly.
    return std::bit_cast<float>(U32At(b, offset));
}

}  // namespace

TEST(FlightModel, AssumedSpinFollowsItsTable) {
    struct Case {
        double mph, rpm;
    };
    for (auto c : {Case{102, 9304}, Case{167, 2686}, Case{51, 4652}, Case{0, 0},
                   Case{105.5, (9304 + 8647) / 2.0}, Case{200, 2200}, Case{260, 2200}}) {
        SCOPED_TRACE(c.mph);
        EXPECT_NEAR(sf::AssumedBackSpinRpm(c.mph), c.rpm, 1e-9);
    }
}

TEST(FlightModel, CoefficientsStopGrowingBeyondTheFittedSpin) {
    EXPECT_DOUBLE_EQ(sf::DragCoefficient(0.1), 0.171 + 0.062);
    EXPECT_DOUBLE_EQ(sf::LiftCoefficient(0.1), 0.083 + 0.0885);
    // Any spin parameter beyond kMaxSpinParameter gives the coefficients at it.
    EXPECT_DOUBLE_EQ(sf::DragCoefficient(2.0), sf::DragCoefficient(sf::kMaxSpinParameter));
    EXPECT_DOUBLE_EQ(sf::LiftCoefficient(2.0), sf::LiftCoefficient(sf::kMaxSpinParameter));
}

TEST(FlightModel, SlowLobIsNearlyTheVacuumParabola) {
    // At 10 mph the air barely matters: range v^2 sin(2a) / g.
    double v = 10 * sf::kMetresPerSecondPerMph;
    sf::Flight f = sf::Fly(10, 45);
    // At 45 degrees sin(2a) is 1, so the vacuum range is v^2/g; the tolerance is 5 % of it.
    EXPECT_NEAR(f.carry, v * v / sf::kGravity, 0.05 * v * v / sf::kGravity);
    EXPECT_NEAR(f.flightTime, 2 * v * std::sin(std::numbers::pi / 4) / sf::kGravity, 0.05);
}

TEST(FlightModel, DriveCarriesLikeATourDrive) {
    // Tour averages: 167 mph at 10.9 degrees and about 2700 rpm carries about 275 yards
    // (251 m) with an apex near 32 yards (29 m).
    sf::Flight f = sf::Fly(167, 10.9);
    EXPECT_NEAR(f.carry, 251, 15);
    EXPECT_NEAR(f.apex, 29, 5);
    EXPECT_GT(f.descentAngle, 25);
    EXPECT_LT(f.descentAngle, 50);
}

TEST(FlightModel, CurveRunsFromTeeToLandingAtTheSamplePeriod) {
    sf::Flight f = sf::Fly(120, 20);
    ASSERT_GE(f.points.size(), 3u);
    EXPECT_EQ(f.points.front().height, 0);
    EXPECT_EQ(f.points.front().distance, 0);
    EXPECT_EQ(f.points.back().height, 0);
    EXPECT_EQ(f.points.back().distance, f.carry);
    // One point per sample period, then the landing point within the last period.
    double samples = std::floor(f.flightTime / sf::kSamplePeriod);
    // The tee point, one point per whole sample period, and the landing point give
    // floor(time/period) + 2, within one for where the landing falls.
    EXPECT_NEAR(static_cast<double>(f.points.size()), samples + 2, 1);
    for (std::size_t i = 1; i + 1 < f.points.size(); ++i) {
        EXPECT_GT(f.points[i].height, 0) << i;
        EXPECT_GT(f.points[i].distance, f.points[i - 1].distance) << i;
    }
}

TEST(FlightTable, RecordsSitAtTheirSpeedAndElevationAndFitTheSensor) {
    std::vector<sf::Flight> table = sf::StandardTable();
    // The index hardcodes 31 columns of 2 degrees, so 620 records are 20 rows of 10 mph steps.
    ASSERT_EQ(table.size(), 620u);
    for (int row = 0; row < sf::kTableRows; ++row)
        for (int column = 0; column < sf::kTableColumns; ++column) {
            const sf::Flight& f = table[static_cast<std::size_t>(row * 31 + column)];
            SCOPED_TRACE(testing::Message() << row << "," << column);
            EXPECT_EQ(f.speedMph, 10.0f * static_cast<float>(row + 1));
            EXPECT_EQ(f.elevationDeg, 2.0f * static_cast<float>(column));
            EXPECT_GE(f.points.size(), 2u);
            EXPECT_LE(f.points.size(), 1500u);  // the sensor keeps at most 1500 points
            // A launch at 0 degrees is not required to carry.
            if (column == 0) continue;
            EXPECT_GT(f.carry, 0);
            // Above 50 degrees the fast rows' lower assumed spin may carry a little less.
            if (row > 0 && column <= 25) {
                EXPECT_GT(f.carry, table[static_cast<std::size_t>((row - 1) * 31 + column)].carry);
            }
        }
}

TEST(FlightTable, EncodingFollowsTheFileLayout) {
    sf::Flight a;
    a.speedMph = 70;
    a.elevationDeg = 12;
    a.carry = 123.5f;
    a.flightTime = 5.25f;
    a.apex = 20;
    a.descentAngle = 40;
    a.points = {{0, 0}, {1.5f, 2.5f}};
    sf::Flight empty;  // no points: the record ends after its speed
    empty.speedMph = 80;
    sf::Flight b = a;
    b.points = {{3, 4}};
    std::vector<sf::Flight> flights = {a, empty, b};

    std::vector<unsigned char> bytes = sf::EncodeTable(flights);
    // Each record has 24 fixed bytes (index, point count, carry, flight time, elevation, speed), 8
    // per point, and 8 more for apex and descent only when it has points: 4 + 48 + 24 + 40 = 116.
    ASSERT_EQ(bytes.size(), 4u + (24 + 16 + 8) + 24 + (24 + 8 + 8));
    EXPECT_EQ(U32At(bytes, 0), 3u);
    // First record at 4.
    EXPECT_EQ(U32At(bytes, 4), 0u);
    EXPECT_EQ(U32At(bytes, 8), 2u);
    EXPECT_EQ(F32At(bytes, 12), 123.5f);
    EXPECT_EQ(F32At(bytes, 16), 5.25f);
    EXPECT_EQ(F32At(bytes, 20), 12.0f);
    EXPECT_EQ(F32At(bytes, 24), 70.0f);
    EXPECT_EQ(F32At(bytes, 36), 1.5f);
    EXPECT_EQ(F32At(bytes, 40), 2.5f);
    EXPECT_EQ(F32At(bytes, 44), 20.0f);
    EXPECT_EQ(F32At(bytes, 48), 40.0f);
    // The empty record at 52, 24 bytes.
    EXPECT_EQ(U32At(bytes, 52), 1u);
    EXPECT_EQ(U32At(bytes, 56), 0u);
    EXPECT_EQ(F32At(bytes, 72), 80.0f);
    // The third at 76.
    EXPECT_EQ(U32At(bytes, 76), 2u);
    EXPECT_EQ(U32At(bytes, 80), 1u);
    EXPECT_EQ(F32At(bytes, 100), 3.0f);
    EXPECT_EQ(F32At(bytes, 104), 4.0f);
}

TEST(FlightTable, WriteTableWritesTheEncodingOrFailsWithAMessage) {
    std::filesystem::path file = std::filesystem::path(testing::TempDir()) /
                                 ("flight-table-" + std::to_string(std::random_device{}()) + ".bi");
    std::vector<sf::Flight> flights = {sf::Fly(50, 20)};
    std::string error;
    ASSERT_TRUE(sf::WriteTable(file, flights, error)) << error;
    std::ifstream in(file, std::ios::binary);
    std::vector<unsigned char> written((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
    EXPECT_EQ(written, sf::EncodeTable(flights));
    // A successful write leaves no ".tmp" file beside the table.
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".tmp"));
    std::filesystem::remove(file);

    // The file was just removed, so this directory does not exist and the write must fail with a
    // message.
    EXPECT_FALSE(sf::WriteTable(file / "missing-dir" / "data.bi", flights, error));
    EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
}
