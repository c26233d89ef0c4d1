#pragma once
// A backend for tests that behaves like libusb where it matters to the kit: completions come
// from another thread, and a cancelled transfer ends only later, on a reaper thread that
// first scribbles over the transfer's buffer (as a transfer caught mid-flight would). A kit
// that handed a buffer back before the reap would show it.
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/usb/backend.h"

namespace usb_fake {

class FakeBackend final : public platform::usb::backend::Backend {
  public:
    // The process's one fake, installed as the kit's backend.
    static FakeBackend& Instance();

    void Clear();
    void Plug(int port, std::uint16_t productId, std::optional<platform::usb::Guid> group);
    void Unplug(int port);
    void SendFrame(int port, std::size_t bytes);
    // Opening the device fails as for a user without access to it.
    void Deny(int port, bool denied);

    std::string_view Name() const override { return "fake"; }
    void List(std::vector<platform::usb::backend::DeviceRecord>& out) override;
    std::unique_ptr<platform::usb::backend::Handle> Open(
        const platform::usb::backend::DeviceRecord& device,
        platform::usb::backend::OpenResult& result) override;

    ~FakeBackend() override;

  private:
    friend class FakeHandle;
    struct Frame {
        std::uint64_t sequence = 0;
        std::size_t size = 0;
        std::size_t sent = 0;
    };
    // What libusb keeps of a submitted transfer: where it writes is fixed at submission.
    struct InFlight {
        platform::usb::Transfer* transfer;
        std::uint8_t* buffer;
        std::size_t length;
    };
    struct FakeDevice {
        platform::usb::backend::DeviceRecord record;
        std::uint64_t generation = 1;
        std::uint64_t claimant = 0;
        std::deque<InFlight> queue;
        std::optional<Frame> frame;
        std::uint64_t nextSequence = 0;
        std::vector<std::uint8_t> scratch;
        bool denied = false;
    };

    FakeBackend();
    FakeDevice* Find(int port, std::uint64_t generation);
    bool InFlightAnywhere(const platform::usb::Transfer& transfer) const;
    void Pump(FakeDevice& device);
    void Reap();

    std::mutex m_mutex;
    std::map<int, FakeDevice> m_devices;
    std::uint64_t m_nextGeneration = 1;
    std::deque<InFlight> m_cancelled;
    std::condition_variable m_reapWake;
    bool m_stop = false;
    std::thread m_reaper;
};

}  // namespace usb_fake
