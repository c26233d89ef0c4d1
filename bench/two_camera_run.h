#pragma once
// The sensor's two camera objects on two simulated S136 cameras ("-A" and "-B") on the bus's
// real-time clock, started as the main window starts them (the camera pair, with their default
// settings), in a temporary installation; and what became of their frames between two looks.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include <ocellan/Ocellan.h>

#include "camera/main_camera.h"
#include "common/sensor_helpers.h"
#include "common/sensor_types.h"
#include "platform/shared_memory.h"
#include "platform/testing/temp_env.h"
#include "shot_sensing/camera_pair.h"
#include "simulator/usb/bus.h"
#include "simulator/usb/rig_cameras.h"
#include "simulator/usb/s136_camera.h"
#include "sorvane/client_link.h"

namespace bench_run {

namespace pt = platform::testing;
using simulator::usb::Bus;

// The sensor's files, shared memory and endpoints away from any real ones.
struct Installation {
    pt::TempDir dir{"camera-loop-bench"};
    pt::ScopedEnv registry{"OCELLAN_REGISTRY_DIR", dir.Path().c_str()};
    pt::ScopedEnv runtime{"XDG_RUNTIME_DIR", dir.Path().c_str()};
    pt::ScopedEnv windows{"SORVANE_WINDOW_DIR", (dir / "windows").c_str()};
    pt::ScopedEnv shm{"SORVANE_SHM_SUFFIX", pt::UniqueShmSuffix().c_str()};
    pt::ScopedWorkingDirectory cwd{dir.Path()};

    ~Installation() {
        std::error_code ignored;
        platform::SharedMemory::Remove(SENSOR_CLIENT_SHARED_MEMORY_NAME, ignored);
    }
};

// One camera's frames at one look: the device's and the library's counts.
struct Look {
    simulator::usb::PipeStats stats;
    int droppedInRing = 0;
};

// What became of one camera's frames between two looks.
struct FrameCounts {
    double made = 0;           // frames the device made while streaming
    double lostOnBus = 0;      // of those, never sent whole (replaced, skipped, thrown away)
    double lateOnBus = 0;      // of the lost, never made in time: the bus's pump fell behind
    double received = 0;       // sent whole to the camera library
    double droppedInRing = 0;  // received, but overwritten in the library's ring before a read

    // Lost on the bus although made in time: no transfer of the host was queued for it, so a
    // newer frame replaced it. With the losses in the ring, what the host (the product) lost;
    // a late frame is the test equipment's.
    double ReplacedOnBus() const { return lostOnBus - lateOnBus; }
    double LostByTheProduct() const { return ReplacedOnBus() + droppedInRing; }
};

inline FrameCounts Between(const Look& then, const Look& now) {
    FrameCounts c;
    c.made = static_cast<double>(now.stats.produced - then.stats.produced);
    c.received = static_cast<double>(now.stats.sent - then.stats.sent);
    const auto lost = [](const simulator::usb::PipeStats& p) {
        return p.dropped + p.skipped + p.discarded;
    };
    c.lostOnBus = static_cast<double>(lost(now.stats) - lost(then.stats));
    c.lateOnBus = static_cast<double>(now.stats.late - then.stats.late);
    c.droppedInRing = now.droppedInRing - then.droppedInRing;
    return c;
}

// One camera's counts as the benchmark's counters, each name ending in `suffix`; the rate of
// frames made over `busSeconds` of the device's own clock.
inline void ReportFrameCounts(benchmark::State& state, const FrameCounts& c,
                              const std::string& suffix, double busSeconds) {
    state.counters["made" + suffix] = c.made;
    state.counters["lost_bus" + suffix] = c.lostOnBus;
    state.counters["late_bus" + suffix] = c.lateOnBus;
    state.counters["replaced_bus" + suffix] = c.ReplacedOnBus();
    state.counters["received" + suffix] = c.received;
    state.counters["dropped_ring" + suffix] = c.droppedInRing;
    state.counters["fps_made" + suffix] = c.made / busSeconds;
}

class TwoCameras {
  public:
    TwoCameras() {
        Bus::Instance().Clear();
        Bus::Instance().SetClockMode(simulator::usb::ClockMode::RealTime);
        m_devices[0] = Bus::Instance().Add<simulator::usb::S136Camera>(
            simulator::usb::DeviceInfo(simulator::usb::kRigMainProductId));
        m_devices[1] = Bus::Instance().Add<simulator::usb::S136Camera>(
            simulator::usb::DeviceInfo(simulator::usb::kRigSideProductId));
    }
    ~TwoCameras() {
        m_pair.Stop();
        Bus::Instance().Clear();
    }
    TwoCameras(const TwoCameras&) = delete;
    TwoCameras& operator=(const TwoCameras&) = delete;

    // Both opened and their capture loops running.
    bool Start() {
        const std::string workDir = m_installation.dir.Path().string();
        const PairStart started = m_pair.Start(workDir.c_str(), {}, {});
        return started.mainOpened && started.sideOpened;
    }

    static constexpr const char* kSuffix[2] = {"_main", "_side"};

    CMainCamera& Camera(int k) { return k == 0 ? static_cast<CMainCamera&>(m_main) : m_side; }
    simulator::usb::S136Camera& Device(int k) { return *m_devices[k]; }

    Look LookAt(int k) {
        Look look{m_devices[k]->Stats(), 0};
        DuvixGetDroppedFrames(Camera(k).m_cameraIndex, &look.droppedInRing);
        return look;
    }

  private:
    Installation m_installation;
    std::shared_ptr<simulator::usb::S136Camera> m_devices[2];
    CMainCamera m_main;
    CSideCamera m_side;
    CameraPair m_pair{m_main, m_side};
};

}  // namespace bench_run
