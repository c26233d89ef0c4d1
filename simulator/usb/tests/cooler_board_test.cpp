// The simulated cooler board: its requests, its thermistor and its first-order thermal model.
#include "simulator/usb/cooler_board.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>

namespace {

using simulator::usb::CoolerBoard;
using simulator::usb::Direction;
using simulator::usb::Time;
using simulator::usb::VendorCall;
using namespace std::chrono_literals;

bool SendDrive(CoolerBoard& board, int drive, Time now) {
    VendorCall call{
        Direction::Out, CoolerBoard::kPowerRequest, static_cast<std::uint16_t>(drive), 0, {}, 0};
    return board.Power(call, now);
}

int ReadBack(CoolerBoard& board, Time now) {
    std::array<std::uint8_t, 2> reply{0xFF, 0xFF};
    VendorCall call{Direction::In, CoolerBoard::kReadingRequest, 0, 0, reply, reply.size()};
    if (!board.Reading(call, now) || call.replyLength != 2) return -1;
    // The camera's own decoding of the two bytes.
    return ((reply[1] << 4) | (reply[0] >> 4)) & 0xFF;
}

TEST(CoolerBoard, ReadsItsThermistorAgainstTheTenKiloOhmReference) {
    CoolerBoard board;
    // 10 kilo-ohms against 10: half the range.
    EXPECT_EQ(ReadBack(board, Time{}), 128);
    EXPECT_EQ(CoolerBoard::ReadingOf(25.0), 128);
    // The maker's rows, within the fit (a quarter of a degree is about 1 % of R there).
    struct Row {
        double celsius, kOhm;
    };
    for (Row row : {Row{-20, 97.6037}, Row{0, 32.7421}, Row{50, 3.5893}, Row{113, 0.4654}}) {
        SCOPED_TRACE(row.celsius);
        EXPECT_NEAR(CoolerBoard::ThermistorKOhm(row.celsius), row.kOhm, row.kOhm * 0.015);
    }
    // Colder reads higher; the converter's ends hold.
    EXPECT_GT(CoolerBoard::ReadingOf(0.0), CoolerBoard::ReadingOf(10.0));
    EXPECT_EQ(CoolerBoard::ReadingOf(-150.0), 255);
    EXPECT_EQ(CoolerBoard::ReadingOf(400.0), 0);
}

TEST(CoolerBoard, StallsRequestsOfTheWrongShape) {
    CoolerBoard board;
    VendorCall in{Direction::In, CoolerBoard::kPowerRequest, 100, 0, {}, 0};
    EXPECT_FALSE(board.Power(in, Time{}));
    EXPECT_EQ(board.Drive(), CoolerBoard::kDriveOff);
    std::array<std::uint8_t, 1> shortReply{};
    VendorCall reading{Direction::In, CoolerBoard::kReadingRequest, 0, 0, shortReply, 1};
    EXPECT_FALSE(board.Reading(reading, Time{}));
    VendorCall out{Direction::Out, CoolerBoard::kReadingRequest, 0, 0, {}, 0};
    EXPECT_FALSE(board.Reading(out, Time{}));
}

TEST(CoolerBoard, ApproachesWhatTheDriveHoldsWithItsTimeConstant) {
    CoolerBoard::Model model;
    model.ambientC = 25.0;
    model.fullCoolingC = 40.0;
    model.timeConstant = 40s;
    CoolerBoard board(model);
    const Time start = 100s;
    EXPECT_DOUBLE_EQ(board.TemperatureAt(start), 25.0);
    ASSERT_TRUE(SendDrive(board, CoolerBoard::kFullDrive, start));
    EXPECT_NEAR(board.TemperatureAt(start + 40s), 25.0 - 40.0 * (1.0 - std::exp(-1.0)), 1e-9);
    EXPECT_NEAR(board.TemperatureAt(start + 1h), -15.0, 1e-9);
    // Half the drive range holds half the cooling; the curve goes on from where it was.
    const double atChange = board.TemperatureAt(start + 80s);
    ASSERT_TRUE(
        SendDrive(board, (CoolerBoard::kDriveOff + CoolerBoard::kFullDrive) / 2, start + 80s));
    EXPECT_NEAR(board.TemperatureAt(start + 80s), atChange, 1e-9);
    EXPECT_NEAR(board.TemperatureAt(start + 2h), 5.0, 1e-9);
    // Drive values below full drive give no more than full drive.
    ASSERT_TRUE(SendDrive(board, 0, start + 2h));
    EXPECT_NEAR(board.TemperatureAt(start + 4h), -15.0, 1e-9);
    // Off: back to the room.
    ASSERT_TRUE(SendDrive(board, CoolerBoard::kDriveOff, start + 4h));
    board.SetAmbient(30.0, start + 4h);
    EXPECT_NEAR(board.TemperatureAt(start + 6h), 30.0, 1e-9);
}

}  // namespace
