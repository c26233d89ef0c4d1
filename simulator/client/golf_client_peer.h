#pragma once
// The golf-client peer: stands in for the golf client so that tests and the demo see what
// the client sees. It registers the client's window "DuvixGolf_Client", creates or opens the
// client shared memory, records every message it receives with the payload as it was when the
// message was handled; SendRequest sends the client's requests to the sensor's window "Sorvane".
//
// Messages are handled on the peer's own thread, as the client's UI thread would.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/message_loop.h"
#include "platform/shared_memory.h"
#include "platform/winmsg.h"

namespace sim::client {

struct ReceivedMessage {
    std::uint32_t message = 0;  // SENSOR_CLIENT_MESSAGE, or whatever else arrived
    std::uint64_t code = 0;     // wParam: a SensorClientCode
    std::int64_t lParam = 0;
    bool sent = false;     // a send (the sensor waited), not a post
    double arrivalMs = 0;  // since the peer started
    // The payload at offset 0 when the message was handled: 36 bytes for SENSOR_SHOT_RESULT,
    // 5 for SENSOR_CLUB_AREAS, 12 x n for SENSOR_TRAJECTORY (n = lParam within 0..1500).
    std::vector<std::uint8_t> payload;
    bool noSharedMemory = false;  // a payload was due but no shared memory could be opened
    bool payloadCutOff = false;   // the block's file shrank while the payload was read
};

// A request of the client to the sensor's window.
struct PeerRequest {
    enum class Mode { Post, Send };
    Mode mode = Mode::Post;
    std::uint32_t message = 8024;  // SENSOR_CLIENT_MESSAGE, or SENSOR_LOCK_WINDOW
    std::uint64_t code = 0;        // wParam
    std::int64_t lParam = 0;
};

struct RequestOutcome {
    PeerRequest request;
    bool delivered = false;  // a post that was queued, or a send that was answered
    platform::winmsg::SendStatus status = platform::winmsg::SendStatus::NoWindow;  // sends
    std::int64_t answer = 0;                                                       // sends
};

// Sends or posts one request to the window "Sorvane", looked up just before; a send waits at
// most `timeout`. Needs no client window of its own.
RequestOutcome SendRequest(const PeerRequest& request,
                           std::chrono::milliseconds timeout = std::chrono::seconds(10));

struct PeerOptions {
    // Make the shared memory at start, before the sensor does. Otherwise the peer opens the
    // sensor's when the first payload arrives.
    bool createSharedMemory = false;
    // How long the answer to each SENSOR_SHOT_RESULT is held back (a busy client).
    std::chrono::milliseconds holdShotResult{0};
    // The result of every send the peer handles.
    std::int64_t answer = 0;
    // Called on the peer's thread with each received message, after it was recorded.
    std::function<void(const ReceivedMessage&)> onMessage;
};

class GolfClientPeer {
  public:
    // Fails when the window cannot be registered (another client runs) or, with
    // createSharedMemory, when the shared memory cannot be made or opened.
    static std::unique_ptr<GolfClientPeer> Start(PeerOptions options, std::error_code& error);
    ~GolfClientPeer();
    GolfClientPeer(const GolfClientPeer&) = delete;
    GolfClientPeer& operator=(const GolfClientPeer&) = delete;

    std::vector<ReceivedMessage> Messages() const;
    std::size_t MessageCount() const;
    // Waits until more than `count` messages were received; false when the time ran out.
    bool WaitForMessages(std::size_t count, std::chrono::milliseconds timeout) const;
    // The first message with `code` at index `from` or later, waiting for it up to `timeout`.
    std::optional<ReceivedMessage> WaitForCode(std::uint64_t code,
                                               std::chrono::milliseconds timeout,
                                               std::size_t from = 0) const;

    // Applies to shot results handled from now on; a hold under way ends at once when the
    // new one is shorter.
    void SetShotResultHold(std::chrono::milliseconds hold);

    bool HasSharedMemory() const;

  private:
    explicit GolfClientPeer(PeerOptions options);
    std::int64_t Handle(const platform::winmsg::Message& message);
    void SnapshotPayload(ReceivedMessage& received);
    void HoldShotResult();

    PeerOptions m_options;
    const std::chrono::steady_clock::time_point m_start;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<ReceivedMessage> m_messages;
    std::chrono::milliseconds m_hold;
    bool m_stopping = false;
    std::unique_ptr<platform::SharedMemory> m_memory;  // the peer's thread, after Start

    platform::MessageLoop m_loop;
    std::thread m_thread;
    std::unique_ptr<platform::winmsg::Window> m_window;
};

}  // namespace sim::client
