#pragma once
// The golf-client peer as the tracking tests use it: what the client received, and a way to
// know that every post of a thread so far has arrived (posts of one thread to one window
// arrive in order, so a marker posted last arrives last).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "client/client_transport.h"
#include "golf_client_peer.h"

namespace camera_test {

class ClientRecorder {
  public:
    ClientRecorder() {
        std::error_code error;
        m_peer = sim::client::GolfClientPeer::Start({}, error);
        EXPECT_TRUE(m_peer) << error.message();
    }

    // Waits until everything the calling thread posted before has arrived.
    void Sync() {
        const std::size_t from = m_peer->MessageCount();
        ASSERT_TRUE(PostToClient(kMarker, 0));
        ASSERT_TRUE(m_peer->WaitForCode(kMarker, std::chrono::seconds(30), from));
    }

    // The messages with this code, in arrival order.
    std::vector<sim::client::ReceivedMessage> Received(std::uint64_t code) const {
        std::vector<sim::client::ReceivedMessage> found;
        for (const auto& message : m_peer->Messages())
            if (message.code == code) found.push_back(message);
        return found;
    }

    sim::client::GolfClientPeer& Peer() { return *m_peer; }

  private:
    // A code the tracking never posts.
    static constexpr SensorClientCode kMarker = SENSOR_CAMERAS_OK;
    std::unique_ptr<sim::client::GolfClientPeer> m_peer;
};

}  // namespace camera_test
