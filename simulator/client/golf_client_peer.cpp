/*
 * Stands in for the golf client on the sensor's message channel. A registered window, served by an
 * event loop on its own thread, records each message with its arrival time and a copy of any
 * shared-memory payload. Test threads read that record under m_mutex and wait on m_changed for new
 * messages or a given code. A sent shot result can be held to keep the sensor waiting, and
 * SendRequest sends or posts to the sensor's window.
 */
#include "golf_client_peer.h"

#include <algorithm>
#include <cstring>

#include "sorvane/client_link.h"

namespace sim::client {

using Clock = std::chrono::steady_clock;

namespace {

// How many payload bytes a message carries at offset 0 of the shared memory.
std::size_t PayloadSize(std::uint32_t message, std::uint64_t code, std::int64_t lParam) {
    // Only the client message carries a payload. Its code picks the record type, and any other
    // code or message reads nothing.
    if (message != SENSOR_CLIENT_MESSAGE) return 0;
    switch (code) {
        case SENSOR_SHOT_RESULT:
            return sizeof(SensorShotRecord);
        case SENSOR_CLUB_AREAS:
            return sizeof(SensorClubAreaRecord);
        case SENSOR_TRAJECTORY: {
            // lParam counts trajectory points. The clamp makes a negative count read 0 bytes and
            // caps a large one at the maximum number of points.
            std::int64_t points = std::clamp<std::int64_t>(lParam, 0, SENSOR_TRAJECTORY_MAX_POINTS);
            return static_cast<std::size_t>(points) * sizeof(SensorTrajectoryPoint);
        }
        default:
            return 0;
    }
}

}  // namespace

GolfClientPeer::GolfClientPeer(PeerOptions options)
    : m_options(std::move(options)), m_start(Clock::now()), m_hold(m_options.holdShotResult) {}

std::unique_ptr<GolfClientPeer> GolfClientPeer::Start(PeerOptions options, std::error_code& error) {
    std::unique_ptr<GolfClientPeer> peer(new GolfClientPeer(std::move(options)));
    if (peer->m_options.createSharedMemory) {
        peer->m_memory = platform::SharedMemory::CreateOrOpen(
            SENSOR_CLIENT_SHARED_MEMORY_NAME, SENSOR_CLIENT_SHARED_MEMORY_SIZE, error);
        if (!peer->m_memory) return nullptr;
    }
    // The loop thread and the window handler use a raw pointer. The destructor resets the window
    // and joins the thread before the members go away.
    GolfClientPeer* raw = peer.get();
    peer->m_thread = std::thread([raw] { raw->m_loop.Run(); });
    peer->m_window = platform::winmsg::Window::Register(
        SENSOR_CLIENT_WINDOW_TITLE,
        [raw](const platform::winmsg::Message& m) { return raw->Handle(m); },
        peer->m_loop.Dispatcher(), error);
    // Returning null drops the peer, and its destructor quits the loop that is already running and
    // joins the thread.
    if (!peer->m_window) return nullptr;
    return peer;
}

GolfClientPeer::~GolfClientPeer() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;  // ends a hold under way
    }
    m_changed.notify_all();
    // The window is closed before the loop is told to quit. The join then waits out any handler
    // still running, such as a hold that was just ended.
    m_window.reset();
    m_loop.Quit();
    if (m_thread.joinable()) m_thread.join();
}

std::int64_t GolfClientPeer::Handle(const platform::winmsg::Message& message) {
    ReceivedMessage received;
    received.message = message.message;
    received.code = message.wParam;
    received.lParam = message.lParam;
    received.sent = message.sent;
    received.arrivalMs =
        std::chrono::duration<double, std::milli>(message.received - m_start).count();
    // The payload is copied before the message is recorded, so a waiter that finds the message
    // also finds whatever payload was read.
    SnapshotPayload(received);
    {
        std::lock_guard lock(m_mutex);
        m_messages.push_back(received);
    }
    m_changed.notify_all();
    if (m_options.onMessage) m_options.onMessage(received);
    // Only a sent shot result is held: its sender waits for the answer, and the hold delays that
    // answer.
    if (received.message == SENSOR_CLIENT_MESSAGE && received.code == SENSOR_SHOT_RESULT &&
        received.sent) {
        HoldShotResult();
    }
    return m_options.answer;
}

// The payload is copied while the message is handled: the sensor writes the next one over
// it as soon as this one is done with.
void GolfClientPeer::SnapshotPayload(ReceivedMessage& received) {
    std::size_t size = PayloadSize(received.message, received.code, received.lParam);
    if (size == 0) return;
    std::lock_guard lock(m_mutex);
    // The block's path may name another file by now (the sensor made it anew after someone
    // removed it): the payload is in that one.
    if (m_memory && m_memory->Check() != platform::SharedMemory::Named::Same) m_memory.reset();
    if (!m_memory) {
        std::error_code error;
        m_memory = platform::SharedMemory::OpenExisting(SENSOR_CLIENT_SHARED_MEMORY_NAME,
                                                        SENSOR_CLIENT_SHARED_MEMORY_SIZE, error);
    }
    if (!m_memory) {
        received.noSharedMemory = true;
        return;
    }
    received.payload.resize(size);
    // Someone may shrink the file under the copy: the message is then recorded without it.
    if (!m_memory->Read(received.payload.data(), size)) {
        received.payload.clear();
        received.payloadCutOff = true;
    }
}

void GolfClientPeer::HoldShotResult() {
    std::unique_lock lock(m_mutex);
    const auto begin = Clock::now();
    // The deadline is rebuilt from m_hold after each wake, so SetShotResultHold changes a hold
    // under way. For example, with a 500 ms hold and 100 ms set at 50 ms, the hold ends at 100 ms;
    // set at 150 ms instead, it ends at once.
    while (!m_stopping) {
        auto until = begin + m_hold;
        if (Clock::now() >= until) break;
        m_changed.wait_until(lock, until);
    }
}

void GolfClientPeer::SetShotResultHold(std::chrono::milliseconds hold) {
    {
        std::lock_guard lock(m_mutex);
        m_hold = hold;
    }
    m_changed.notify_all();
}

std::vector<ReceivedMessage> GolfClientPeer::Messages() const {
    std::lock_guard lock(m_mutex);
    return m_messages;
}

std::size_t GolfClientPeer::MessageCount() const {
    std::lock_guard lock(m_mutex);
    return m_messages.size();
}

bool GolfClientPeer::WaitForMessages(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    // Pass the count seen before. The result is true once at least one more message has arrived,
    // and false on timeout.
    return m_changed.wait_for(lock, timeout, [&] { return m_messages.size() > count; });
}

std::optional<ReceivedMessage> GolfClientPeer::WaitForCode(std::uint64_t code,
                                                           std::chrono::milliseconds timeout,
                                                           std::size_t from) const {
    std::unique_lock lock(m_mutex);
    std::optional<ReceivedMessage> found;
    // The scan starts at `from`, so a caller that saves MessageCount first sees only later
    // messages. The first match is returned, or nothing after the timeout.
    m_changed.wait_for(lock, timeout, [&] {
        for (std::size_t i = from; i < m_messages.size(); ++i) {
            if (m_messages[i].code == code) {
                found = m_messages[i];
                return true;
            }
        }
        return false;
    });
    return found;
}

RequestOutcome SendRequest(const PeerRequest& request, std::chrono::milliseconds timeout) {
    RequestOutcome outcome;
    outcome.request = request;
    auto window = platform::winmsg::FindWindow(SENSOR_WINDOW_TITLE);
    if (!window) return outcome;
    // A post returns at once; only `delivered` is set.
    if (request.mode == PeerRequest::Mode::Post) {
        outcome.delivered =
            platform::winmsg::PostMessage(*window, request.message, request.code, request.lParam);
        return outcome;
    }
    auto result = platform::winmsg::SendMessage(*window, request.message, request.code,
                                                request.lParam, timeout);
    outcome.status = result.status;
    outcome.answer = result.result;
    // A send counts as delivered only when the sensor answered within the timeout.
    outcome.delivered = result.Answered();
    return outcome;
}

bool GolfClientPeer::HasSharedMemory() const {
    std::lock_guard lock(m_mutex);
    return m_memory != nullptr;
}

}  // namespace sim::client
