// The simulated bus as a backend of platform/usb. Loading this library installs it.
#include <atomic>

#include "platform/usb/backend.h"
#include "simulator/usb/bus.h"
#include "simulator/usb/bus_startup.h"

namespace simulator::usb {

namespace backend = platform::usb::backend;

// One host-side open of a simulated device. It follows the device through resets and port
// cycles it makes itself; an unplug makes it stale for good.
class SimHandle final : public backend::Handle {
  public:
    explicit SimHandle(std::shared_ptr<SimDevice> device)
        : m_device(std::move(device)), m_generation(m_device->Generation()) {}

    ~SimHandle() override { m_device->Release(m_id); }

    bool Claim() override { return m_device->Claim(m_id, m_generation.load()); }

    bool Control(const platform::usb::VendorRequest& request, std::uint8_t* data,
                 std::size_t& length) override {
        return m_device->Control(m_generation.load(), request, data, length);
    }

    std::size_t MaxPacketSize() const override { return m_device->Info().usb3Host ? 1024 : 512; }

    bool Submit(platform::usb::Transfer& transfer) override {
        return m_device->Submit(m_generation.load(), transfer);
    }

    void Cancel(platform::usb::Transfer& transfer) override { m_device->Cancel(transfer); }

    bool ClearHalt() override { return m_device->ClearHalt(m_generation.load()); }

    bool Reset() override { return m_device->Reset(m_generation.load()); }

    bool CyclePort() override {
        auto generation = m_device->CyclePort(m_generation.load());
        if (!generation) return false;
        m_generation = *generation;
        return true;
    }

  private:
    static inline std::atomic<std::uint64_t> s_nextId{1};
    std::shared_ptr<SimDevice> m_device;
    std::atomic<std::uint64_t> m_generation;
    const std::uint64_t m_id = s_nextId++;
};

namespace {

class SimBackend final : public backend::Backend {
  public:
    std::string_view Name() const override { return "sim"; }

    // A hook that could not plug in its devices (a rig script that does not load) is why the
    // bus serves none of them.
    std::string Problem() const override { return RunStartupHooks(); }

    void List(std::vector<backend::DeviceRecord>& out) override {
        RunStartupHooks();
        for (auto& device : Bus::Instance().Devices()) {
            if (!device->Attached()) continue;
            DeviceInfo info = device->Info();
            out.push_back(
                {info.vendorId, info.productId, info.group, device->Port(), info.hardware});
        }
    }

    std::unique_ptr<backend::Handle> Open(const backend::DeviceRecord& record,
                                          backend::OpenResult& result) override {
        RunStartupHooks();
        for (auto& device : Bus::Instance().Devices()) {
            if (!device->Attached() || device->Port() != record.port) continue;
            result = backend::OpenResult::Ok;
            return std::make_unique<SimHandle>(device);
        }
        result = backend::OpenResult::NotFound;
        return nullptr;
    }
};

SimBackend& Backend() {
    static SimBackend backend;
    return backend;
}

// Only installs: the bus itself is made on first use, so nothing else runs while the
// library is being loaded.
struct Installer {
    Installer() { backend::Install(&Backend()); }
} g_installer;

}  // namespace

}  // namespace simulator::usb
