#pragma once
// The contract every backend of the device kit passes: the same tests run on the simulated
// bus and on a fake that completes and cancels the way libusb does (asynchronously).
//
// An environment plugs devices in at numbered ports. Each device streams frames of a known
// pattern: bytes 0-7 hold the frame's sequence number (little-endian), byte i >= 8 holds
// PatternByte(sequence, i). It answers request kWriteScratch (out) by keeping the data and
// kReadScratch (in) by returning it. A frame that finds no queued transfer waits in the
// device until one comes.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/usb/driver_groups.h"

namespace usb_contract {

constexpr std::uint8_t kWriteScratch = 0x10;
constexpr std::uint8_t kReadScratch = 0x11;

constexpr std::uint8_t PatternByte(std::uint64_t sequence, std::size_t offset) {
    return static_cast<std::uint8_t>(sequence * 7 + offset);
}

// Byte `offset` of frame `sequence`, header included.
constexpr std::uint8_t FrameByte(std::uint64_t sequence, std::size_t offset) {
    return offset < 8 ? static_cast<std::uint8_t>(sequence >> (8 * offset))
                      : PatternByte(sequence, offset);
}

class Env {
  public:
    virtual ~Env() = default;
    virtual void SetUp() = 0;
    virtual void TearDown() = 0;
    // A device of vendor 0x03C3 at `port` (1-255), in the group its product id binds to
    // unless one is given.
    virtual void Plug(int port, std::uint16_t productId,
                      std::optional<platform::usb::Guid> group = std::nullopt) = 0;
    virtual void Unplug(int port) = 0;
    // The device at `port` makes one frame of `bytes` bytes.
    virtual void SendFrame(int port, std::size_t bytes) = 0;
};

struct EnvFactory {
    std::string name;
    std::unique_ptr<Env> (*make)();
};

class UsbContract : public testing::TestWithParam<EnvFactory> {
  protected:
    void SetUp() override {
        m_env = GetParam().make();
        m_env->SetUp();
    }
    void TearDown() override { m_env->TearDown(); }
    Env& env() { return *m_env; }

  private:
    std::unique_ptr<Env> m_env;
};

inline void PrintTo(const EnvFactory& factory, std::ostream* os) {
    *os << factory.name;
}

inline std::string EnvName(const testing::TestParamInfo<EnvFactory>& info) {
    return info.param.name;
}

}  // namespace usb_contract
