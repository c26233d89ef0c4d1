#include "flight/flight_table.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "../support/flight_test_tables.h"
#include "platform/debug_log.h"

using namespace flight_test;
namespace dl = platform::debug_log;

namespace {

class FlightTableTest : public testing::Test {
  protected:
    void Load(const std::vector<sf::Flight>& flights) {
        WriteFlights(m_file.Path(), flights);
        m_table.LoadTable(m_file.Path());
    }
    void LoadBytes(const std::vector<unsigned char>& bytes) {
        WriteBytes(m_file.Path(), bytes);
        m_table.LoadTable(m_file.Path());
    }

    dl::Capture m_log;
    ScratchFile m_file;
    cTrajectory m_table;
};

}  // namespace

TEST_F(FlightTableTest, LookupPicksTheNextRowAndColumnOfTheBracket) {
    Load(Grid());
    struct Case {
        float speed, angle;
        int f, g, want;
    };
    for (auto c : {
             Case{30, 12.3f, 5, 6, 193},
             Case{4, 12.3f, 1, 6, 69},   // 8.92 mph becomes 10; row 0 becomes row 1
             Case{30, 65, 5, 29, 216},   // 65 degrees becomes 59.9
             Case{30, -3, 5, 0, 187},    // -3 degrees becomes 0
             Case{99, 65, 18, 29, 619},  // 220.77 mph becomes 199.9: the last slot
             Case{30, 12, 5, 6, 193},
             Case{std::numeric_limits<float>::infinity(), 30, 18, 15, 605},
         }) {
        SCOPED_TRACE(testing::Message() << c.speed << " m/s " << c.angle << " deg");
        m_log.Clear();
        CTrajRecord* r = m_table.GetOne(c.speed, c.angle);
        EXPECT_EQ(GridIndex(r), c.want);
        EXPECT_EQ(r, m_table.Slot(c.want));
        EXPECT_TRUE(m_log.Contains(Format(" : %d, %d", c.f, c.g))) << m_log.Text();
    }
}

TEST_F(FlightTableTest, LookupWritesItsDiagnosticsInOrder) {
    std::vector<sf::Flight> grid = Grid();
    grid[162].carry = 50;   // p1
    grid[193].carry = 100;  // p32
    Load(grid);
    m_log.Clear();
    ASSERT_NE(m_table.GetOne(30, 12.3f), nullptr);

    float mph = 30 * 2.23f;
    float l = 0.5f, rate2 = (mph - 60) / 10, rate3 = (1 - l) * rate2, rate1 = l + rate3;
    std::string want = Format("cTrajectory::GetOne :: 속도  mi/h : %f", mph) +
                       Format("cTrajectory::GetOne :: 속도 : %f, %f : %d, %d", mph, 12.3f, 5, 6) +
                       Format(" rate3 : %f, rate2: %f ", 1 - l, rate2) +
                       Format("____ rate3 : %f, rate1: %f ", rate3, rate1) +
                       Format("]]____ rate3 : %f, rate2: %f ", rate3, rate2) +
                       Format("pts1->m_ElevationDeg :: %f, %f, %f, %f, ", 12.0, 14.0, 12.0, 14.0) +
                       Format("pts1->m_speed :: %f, %f, %f, %f, ", 60.0, 60.0, 70.0, 70.0) +
                       Format("pts1->m_carry :: %f, %f, %f, %f, ", 261.0, 50.0, 292.0, 100.0) +
                       Format("cTrajectory::GetOne :: carry : %f, rate1 : %f", rate1 * 100, rate1);
    EXPECT_EQ(m_log.Text(), want);
}

TEST_F(FlightTableTest, CarryScaleIsTheShareOfTheNextRowsCarryAtMostOneAndPositive) {
    struct Case {
        float speed, p1Carry, p1Speed, want;
    };
    // 30 m/s reads p1 = slot 162, p32 = slot 193; 4 m/s reads p1 = 38, p32 = 69 with
    // rate2 = (10 - 20) / 10 = -1.
    for (auto c : {
             Case{30, 50, 60, 0.5f + 0.5f * ((30 * 2.23f - 60) / 10)},
             Case{30, 120, 30 * 2.23f, 1.0f},  // rate1 1.2
             Case{4, 35, 20, 0.3f},            // rate1 0.35 - 0.65 = -0.3
         }) {
        SCOPED_TRACE(testing::Message() << c.speed << " m/s, p1 carry " << c.p1Carry);
        std::vector<sf::Flight> grid = Grid();
        int p1 = c.speed == 30 ? 162 : 38, p32 = p1 + 31;
        grid[static_cast<std::size_t>(p1)].carry = c.p1Carry;
        grid[static_cast<std::size_t>(p1)].speedMph = c.p1Speed;
        grid[static_cast<std::size_t>(p32)].carry = 100;
        Load(grid);
        CTrajRecord* r = m_table.GetOne(c.speed, 12.3f);
        ASSERT_EQ(GridIndex(r), p32);
        EXPECT_FLOAT_EQ(r->m_carryScale.load(), c.want);
    }
    // The carry diagnostic shows rate1 before its sign is dropped.
    float l = 35.0f / 100.0f, rate1 = l + (1 - l) * -1.0f;
    EXPECT_TRUE(m_log.Contains(Format("carry : %f, rate1 : %f", rate1 * 100, rate1)))
        << m_log.Text();
}

TEST_F(FlightTableTest, NoCurveWithoutBracketingElevationsOrWithoutANumber) {
    std::vector<sf::Flight> grid = Grid();
    grid[161].elevationDeg = 13;  // p0 of 12.3 degrees at 30 m/s lies above it
    grid[166].elevationDeg = 20;  // p1 of 20.5 degrees at 30 m/s does not lie above it
    Load(grid);
    EXPECT_EQ(m_table.GetOne(30, 12.3f), nullptr);
    EXPECT_EQ(m_table.GetOne(30, 20.5f), nullptr);
    EXPECT_NE(m_table.GetOne(30, 18.5f), nullptr);
    EXPECT_EQ(m_table.GetOne(std::nanf(""), 12), nullptr);
    EXPECT_EQ(m_table.GetOne(30, std::nanf("")), nullptr);
    EXPECT_EQ(m_table.GetOne(-std::numeric_limits<float>::infinity(), std::nanf("")), nullptr);
}

TEST_F(FlightTableTest, ShortOrMissingTableGivesNoCurve) {
    Load(Grid(193));  // every slot but the one a 30 m/s, 12.3 degree shot returns
    EXPECT_EQ(m_table.Count(), 193);
    EXPECT_EQ(m_table.GetOne(30, 12.3f), nullptr);
    EXPECT_EQ(GridIndex(m_table.GetOne(30, 10.3f)), 192);

    m_log.Clear();
    m_table.LoadTable(m_file.Path().string() + ".missing");
    EXPECT_EQ(m_table.Count(), 0);
    EXPECT_EQ(m_table.Slot(0), nullptr);
    EXPECT_TRUE(m_log.Contains("-> cTrajectory::LoadTable : cannot read")) << m_log.Text();
    EXPECT_EQ(m_table.GetOne(30, 12.3f), nullptr);
    EXPECT_EQ(m_table.GetOne(4, 0), nullptr);
}

// Whatever lies under the table's name is read only as a regular file of at most the largest
// table: a FIFO would stall the start, the zero device or a huge file would fill the memory.
TEST_F(FlightTableTest, AnythingButARegularFileOfATablesSizeIsNoTable) {
    const std::filesystem::path& path = m_file.Path();
    struct Case {
        const char* name;
        void (*make)(const std::filesystem::path&);
    };
    const Case cases[] = {
        {"fifo", [](const std::filesystem::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"link to the zero device",
         [](const std::filesystem::path& p) { std::filesystem::create_symlink("/dev/zero", p); }},
        {"beyond the largest table",
         [](const std::filesystem::path& p) {
             WriteBytes(p, {});
             // 620 curves of 1500 points with their fields, the header, and one byte more.
             std::filesystem::resize_file(p, 4 + 620 * (24 + 1500 * 8 + 8) + 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Load(Grid());
        ASSERT_EQ(m_table.Count(), 620);
        std::filesystem::remove(path);
        c.make(path);
        m_log.Clear();
        m_table.LoadTable(path);
        EXPECT_EQ(m_table.Count(), 0);
        EXPECT_EQ(m_table.Slot(0), nullptr);
        EXPECT_TRUE(m_log.Contains("-> cTrajectory::LoadTable : cannot read")) << m_log.Text();
        std::filesystem::remove(path);
    }
    // The largest table itself is read.
    WriteBytes(path, {});
    std::filesystem::resize_file(path, 4 + 620 * (24 + 1500 * 8 + 8));
    m_log.Clear();
    m_table.LoadTable(path);
    EXPECT_FALSE(m_log.Contains("cannot read")) << m_log.Text();
}

TEST_F(FlightTableTest, LoadKeepsTheFieldsAndPointsOfEachRecord) {
    std::vector<sf::Flight> grid = Grid();
    grid[7].points = {{1.5f, 2.5f}, {3.5f, 4.5f}, {0, 6}};
    grid[7].flightTime = 9.25f;
    Load(grid);
    EXPECT_EQ(m_table.Count(), 620);
    const CTrajRecord* r = m_table.Slot(7);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->m_count, 3);
    EXPECT_EQ(r->m_carry, 107.0f);
    EXPECT_EQ(r->m_reserved1, 9.25f);
    EXPECT_EQ(r->m_ElevationDeg, 14.0f);
    EXPECT_EQ(r->m_speed, 10.0f);
    EXPECT_EQ(r->m_reserved2, 1.0f);
    EXPECT_EQ(r->m_carryScale.load(), 1.0f);
    ASSERT_EQ(r->m_points.size(), 3u);
    EXPECT_EQ(r->m_points[1].height, 3.5f);
    EXPECT_EQ(r->m_points[1].distance, 4.5f);
    EXPECT_EQ(r->m_points[2].distance, 6.0f);
    EXPECT_EQ(GridIndex(m_table.Slot(619)), 619);
    EXPECT_TRUE(m_log.Contains("-> cTrajectory::LoadTable : 620 flight curves from"))
        << m_log.Text();
}

TEST_F(FlightTableTest, RecordWithoutPointsIsSkippedAndLaterRecordsMoveUp) {
    std::vector<sf::Flight> flights = Grid(621);
    flights[5].points.clear();
    Load(flights);
    EXPECT_EQ(m_table.Count(), 620);
    EXPECT_EQ(GridIndex(m_table.Slot(4)), 4);
    EXPECT_EQ(GridIndex(m_table.Slot(5)), 6);
    EXPECT_EQ(GridIndex(m_table.Slot(619)), 620);

    // A negative count is no record either: record 6, after the header, five one-point
    // records and the empty one, gets count -1 and no points.
    flights[6].points = {};
    std::vector<unsigned char> bytes = sf::EncodeTable(flights);
    std::size_t countAt = 4 + 5 * (24 + 8 + 8) + 24 + 4;
    for (std::size_t b = 0; b < 4; ++b) bytes[countAt + b] = 0xff;
    LoadBytes(bytes);
    EXPECT_EQ(m_table.Count(), 619);
    EXPECT_EQ(GridIndex(m_table.Slot(5)), 7);
    EXPECT_EQ(m_table.Slot(619), nullptr);
}

TEST_F(FlightTableTest, LoadingStopsAfterTheLastSlot) {
    Load(Grid(625));
    EXPECT_EQ(m_table.Count(), 620);
    EXPECT_EQ(GridIndex(m_table.Slot(619)), 619);
}

TEST_F(FlightTableTest, TruncatedRecordIsDroppedAndTheRestKept) {
    std::vector<unsigned char> whole = sf::EncodeTable(Grid(10));
    const std::size_t recordSize = 24 + 8 + 8;
    struct Case {
        std::size_t cut;  // bytes removed from the end
        int want;
        bool dropped;
    };
    for (auto c : {Case{4, 10, false},              // one trailing value missing: points whole
                   Case{8, 10, false},              // both trailing values missing
                   Case{12, 9, true},               // inside the points
                   Case{recordSize - 10, 9, true},  // inside the count field group
                   Case{recordSize, 9, false}}) {   // ends cleanly after record 8
        SCOPED_TRACE(c.cut);
        m_log.Clear();
        LoadBytes(std::vector<unsigned char>(whole.begin(),
                                             whole.end() - static_cast<std::ptrdiff_t>(c.cut)));
        EXPECT_EQ(m_table.Count(), c.want);
        EXPECT_EQ(GridIndex(m_table.Slot(c.want - 1)), c.want - 1);
        EXPECT_EQ(m_table.Slot(c.want), nullptr);
        EXPECT_EQ(m_log.Contains("dropped"), c.dropped) << m_log.Text();
    }
    for (std::size_t size : {0, 2, 4}) {
        SCOPED_TRACE(size);
        LoadBytes(std::vector<unsigned char>(whole.begin(),
                                             whole.begin() + static_cast<std::ptrdiff_t>(size)));
        EXPECT_EQ(m_table.Count(), 0);
    }
}

TEST_F(FlightTableTest, HugePointCountIsRefusedNotAllocated) {
    for (std::uint32_t count : {0x7fffffffu, 0x10000000u, 2u}) {
        SCOPED_TRACE(count);
        std::vector<unsigned char> bytes = sf::EncodeTable(Grid(4));
        // Record 2's count claims more points than the rest of the file holds (for count 2,
        // the file is cut to one and a half points after record 2's fields).
        std::size_t countAt = 4 + 2 * 40 + 4;
        for (int b = 0; b < 4; ++b)
            bytes[countAt + static_cast<std::size_t>(b)] =
                static_cast<unsigned char>(count >> (8 * b));
        if (count == 2) bytes.resize(countAt + 20 + 12);  // 12 bytes left: one point and a half
        m_log.Clear();
        LoadBytes(bytes);
        EXPECT_EQ(m_table.Count(), 2);
        EXPECT_EQ(m_table.Slot(2), nullptr);
        EXPECT_TRUE(m_log.Contains("claims")) << m_log.Text();
    }
}

TEST_F(FlightTableTest, ReloadAndFreeLeaveNoStaleSlots) {
    Load(Grid());
    Load(Grid(3));
    EXPECT_EQ(m_table.Count(), 3);
    EXPECT_EQ(m_table.Slot(3), nullptr);
    m_table.FreeTable();
    EXPECT_EQ(m_table.Count(), 0);
    EXPECT_EQ(m_table.Slot(0), nullptr);
}

TEST_F(FlightTableTest, GeneratedTableGivesADriveItsNextRowCurve) {
    Load(sf::StandardTable());
    ASSERT_EQ(m_table.Count(), 620);
    // 70 m/s = 156.1 mph at 12 degrees: bracket 150-160 mph, 12-14 degrees; the curve
    // returned is the one of 160 mph at 14 degrees.
    CTrajRecord* r = m_table.GetOne(70, 12);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r, m_table.Slot(15 * 31 + 7));
    EXPECT_EQ(r->m_speed, 160.0f);
    EXPECT_EQ(r->m_ElevationDeg, 14.0f);
    float scale = r->m_carryScale.load();
    EXPECT_GT(scale, 0.85f);
    EXPECT_LT(scale, 1.0f);
    // The shot's share of the curve is about the carry of 156 mph: between the rows.
    EXPECT_GT(scale * r->m_carry, m_table.Slot(14 * 31 + 7)->m_carry);
    EXPECT_LT(scale * r->m_carry, r->m_carry);
}

// A table with one value that is no finite number would carry NaN or infinite points to the
// client in every flight mixed from that record: the whole table is refused, as an unreadable
// one is.
TEST_F(FlightTableTest, ATableWithAValueThatIsNotFiniteIsRefusedWhole) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        void (*spoil)(sf::Flight&, float);
        float value;
    };
    for (const Case& c : {
             Case{"a point's height NaN", [](sf::Flight&f, float v) { f.points[0].height = v; },
                  nan},
             Case{"a point's distance infinite",
                  [](sf::Flight&f, float v) { f.points[0].distance = v; }, -inf},
             Case{"the carry NaN", [](sf::Flight&f, float v) { f.carry = v; }, nan},
             Case{"the speed infinite", [](sf::Flight&f, float v) { f.speedMph = v; }, inf},
         }) {
        SCOPED_TRACE(c.what);
        auto flights = Grid();
        c.spoil(flights[400], c.value);
        m_log.Clear();
        Load(flights);
        EXPECT_EQ(m_table.Count(), 0);
        EXPECT_EQ(m_table.Slot(0), nullptr);
        EXPECT_EQ(m_table.GetOne(30, 12.3f), nullptr);  // a record the spoilt one is not
        EXPECT_TRUE(m_log.Contains("is not a finite number, " + m_file.Path().string() +
                                   " refused, no ball flights"))
            << m_log.Text();
        Load(Grid());  // a sound table after it loads whole
        EXPECT_EQ(m_table.Count(), 620);
    }
}
