#pragma once
// What the golf rig in a sensor's process tells the program that plays it (shot-road): how far
// its script has played on the bus clock, where bus time 0 lies on the process's wall clock (the
// sensor names its shot folders by that clock), and per camera what the bus saw of its frames
// and of its host. The program makes the shared memory block, names it in
// OCELLAN_SIM_RIG_STATUS, and the rig keeps it current every few milliseconds while the process
// runs, and once more when it ends normally. Readers only read it.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

namespace platform {
class SharedMemory;
}

namespace simulator::rig {

class Rig;

inline constexpr const char* kRigStatusVariable = "OCELLAN_SIM_RIG_STATUS";

struct RigCameraStatus {
    std::atomic<std::uint32_t> productId;
    std::atomic<std::uint32_t> reserved;
    // What the device did (simulated bus).
    std::atomic<std::uint64_t> framesMade;
    std::atomic<std::uint64_t> framesSent;
    std::atomic<std::uint64_t> framesDropped;  // replaced or dropped: its host was late
    std::atomic<std::uint64_t> framesLate;     // never made: the bus's own pump was late
    // What the paced clock waited for (a live camera would have lost these).
    std::atomic<std::uint64_t> lostOnBus;
    std::atomic<std::uint64_t> lostInQueue;
    std::atomic<std::uint64_t> waits;
    std::atomic<std::uint64_t> giveUps;
    std::atomic<std::int64_t> longestWaitNs;
};

struct RigStatusBlock {
    static constexpr std::uint32_t kMagic = 0x52494753;  // "RIGS"
    static constexpr std::int64_t kNoOrigin = INT64_MIN;

    std::atomic<std::uint32_t> magic;      // kMagic once the rig has written
    std::atomic<std::uint32_t> clockMode;  // the bus's: 0 paced, 1 real time, 2 virtual
    std::atomic<std::int64_t> busNowNs;
    std::atomic<std::int64_t> scriptOriginNs;   // kNoOrigin until script time 0
    std::atomic<std::int64_t> wallAtBusZeroNs;  // the process's wall clock at bus time 0
    std::atomic<std::uint32_t> ended;           // the process wrote its last status
    std::atomic<std::uint32_t> reserved;
    RigCameraStatus cameras[2];  // main, side
};
static_assert(std::atomic<std::int64_t>::is_always_lock_free &&
                  std::atomic<std::uint64_t>::is_always_lock_free,
              "the block is shared between processes: its atomics must not need a lock");
static_assert(sizeof(RigCameraStatus) == 80 && sizeof(RigStatusBlock) == 200);

// The rig's side: keeps the block named by OCELLAN_SIM_RIG_STATUS current for `rig`, from a
// thread of its own, until the process ends. Nothing happens without the variable. Why the
// block could not be opened, or empty.
std::string PublishRigStatus(Rig& rig);
// Writes the status once more and marks it ended (at the process's normal end).
void FinishRigStatus();

// The driving program's side: makes a block, to be named in OCELLAN_SIM_RIG_STATUS for the
// process that plays the rig, and reads it.
class RigStatus {
  public:
    static std::unique_ptr<RigStatus> Create(const std::string& name, std::error_code& error);
    ~RigStatus();
    RigStatus(const RigStatus&) = delete;
    RigStatus& operator=(const RigStatus&) = delete;

    const RigStatusBlock& Block() const { return *m_block; }
    bool Written() const { return m_block->magic.load() == RigStatusBlock::kMagic; }
    // Seconds of the script played so far; nullopt before script time 0.
    std::optional<double> ScriptTime() const;
    // The process's wall clock (ns since the epoch) at script time 0; nullopt before it.
    std::optional<std::int64_t> WallAtScriptStartNs() const;

  private:
    RigStatus(std::unique_ptr<platform::SharedMemory> memory, std::string name);

    std::unique_ptr<platform::SharedMemory> m_memory;
    std::string m_name;
    RigStatusBlock* m_block;
};

}  // namespace simulator::rig
