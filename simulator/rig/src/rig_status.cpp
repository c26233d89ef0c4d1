#include "simulator/rig/rig_status.h"

#include <pthread.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/clock.h"
#include "platform/shared_memory.h"
#include "simulator/rig/rig.h"
#include "simulator/usb/bus.h"

namespace simulator::rig {

namespace {

using simulator::usb::Bus;

// Often enough for a driver that waits for a script time, rarely enough to cost nothing.
constexpr auto kPublishEvery = std::chrono::milliseconds(2);

std::int64_t WallNs(platform::clock::WallTime time) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

class Publisher {
  public:
    Publisher(Rig& rig, std::unique_ptr<platform::SharedMemory> memory)
        : m_rig(rig),
          m_memory(std::move(memory)),
          m_block(static_cast<RigStatusBlock*>(m_memory->Data())) {}

    void Write() {
        std::lock_guard lock(m_writeMutex);
        Bus& bus = Bus::Instance();
        const auto now = bus.Now();
        m_block->clockMode = static_cast<std::uint32_t>(bus.Mode());
        m_block->busNowNs = now.count();
        // The process's own clock: in paced mode the bus's time on the wall clock of the bus's
        // start, which the sensor names its folders by. A bus stopped at the process's end
        // (virtual) no longer tells it.
        if (bus.Mode() != simulator::usb::ClockMode::Virtual)
            m_block->wallAtBusZeroNs = WallNs(platform::clock::WallNow()) - now.count();
        const auto origin = m_rig.playback().Origin();
        m_block->scriptOriginNs = origin ? origin->count() : RigStatusBlock::kNoOrigin;
        const auto reports = bus.PaceReports();
        const auto& cameras = m_rig.Cameras();
        for (std::size_t k = 0; k < 2 && k < cameras.size(); ++k) {
            RigCameraStatus& out = m_block->cameras[k];
            const auto info = cameras[k]->Info();
            const auto stats = cameras[k]->Stats();
            out.productId = info.productId;
            out.framesMade = stats.produced;
            out.framesSent = stats.sent;
            out.framesDropped = stats.dropped - stats.late;
            out.framesLate = stats.late;
            for (const auto& report : reports) {
                if (report.productId != info.productId) continue;
                out.lostOnBus = report.lostOnBus;
                out.lostInQueue = report.lostInQueue;
                out.waits = report.waits;
                out.giveUps = report.giveUps;
                out.longestWaitNs = report.longestWait.count();
            }
        }
        m_block->magic = RigStatusBlock::kMagic;
    }

    void Finish() {
        Write();
        m_block->ended = 1;
    }

    void Run() {
        // Named, so that a look at the process's threads tells the rig's from the sensor's.
        pthread_setname_np(pthread_self(), "rig-status");
        for (;;) {
            Write();
            std::this_thread::sleep_for(kPublishEvery);
        }
    }

  private:
    Rig& m_rig;
    std::unique_ptr<platform::SharedMemory> m_memory;
    RigStatusBlock* m_block;
    std::mutex m_writeMutex;
};

// Never destroyed, like the rig: its thread writes until the process ends.
Publisher* g_publisher = nullptr;

}  // namespace

std::string PublishRigStatus(Rig& rig) {
    const char* name = std::getenv(kRigStatusVariable);
    if (!name || !*name || g_publisher) return {};
    std::error_code error;
    auto memory = platform::SharedMemory::OpenExisting(name, sizeof(RigStatusBlock), error);
    if (!memory)
        return std::string("cannot open the rig's status block ") + name + ": " + error.message();
    g_publisher = new Publisher(rig, std::move(memory));
    g_publisher->Write();
    std::thread([] { g_publisher->Run(); }).detach();
    return {};
}

void FinishRigStatus() {
    if (g_publisher) g_publisher->Finish();
}

std::unique_ptr<RigStatus> RigStatus::Create(const std::string& name, std::error_code& error) {
    // A block left by a run that was cut short starts afresh.
    std::error_code ignored;
    platform::SharedMemory::Remove(name, ignored);
    auto memory = platform::SharedMemory::CreateOrOpen(name, sizeof(RigStatusBlock), error);
    if (!memory) return nullptr;
    return std::unique_ptr<RigStatus>(new RigStatus(std::move(memory), name));
}

RigStatus::RigStatus(std::unique_ptr<platform::SharedMemory> memory, std::string name)
    : m_memory(std::move(memory)),
      m_name(std::move(name)),
      m_block(static_cast<RigStatusBlock*>(m_memory->Data())) {
    m_block->scriptOriginNs = RigStatusBlock::kNoOrigin;
}

RigStatus::~RigStatus() {
    m_memory.reset();
    std::error_code ignored;
    platform::SharedMemory::Remove(m_name, ignored);
}

std::optional<double> RigStatus::ScriptTime() const {
    if (!Written()) return std::nullopt;
    const std::int64_t origin = m_block->scriptOriginNs.load();
    if (origin == RigStatusBlock::kNoOrigin) return std::nullopt;
    return static_cast<double>(m_block->busNowNs.load() - origin) * 1e-9;
}

std::optional<std::int64_t> RigStatus::WallAtScriptStartNs() const {
    if (!Written()) return std::nullopt;
    const std::int64_t origin = m_block->scriptOriginNs.load();
    if (origin == RigStatusBlock::kNoOrigin) return std::nullopt;
    return m_block->wallAtBusZeroNs.load() + origin;
}

}  // namespace simulator::rig
