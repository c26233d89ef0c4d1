// Real devices through libusb-1.0: one context and one event-handling thread per process,
// asynchronous bulk transfers, synchronous vendor requests. libusb's own logging is off.
#include <libusb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>

#include "libusb_status.h"
#include "platform/thread.h"
#include "platform/usb/backend.h"

namespace platform::usb::backend {

namespace {

// Installed as libusb's log callback, both globally and on the context, so any message libusb
// would print goes nowhere.
void DiscardLog(libusb_context*, enum libusb_log_level, const char*) {}

// The context lives for the process. Its event thread completes every asynchronous transfer;
// the destructor (at process exit) stops and joins it. The event thread starts at normal
// scheduling, also when the first use comes from a real-time thread, and runs at the priority
// the capture workers ask of it (completion_priority.h).
class Context {
  public:
    // A function-local static is built once, on first call, even when several threads arrive at
    // the same time. It is destroyed at process exit, and that runs the destructor that stops the
    // event thread.
    static Context& Instance() {
        static Context context;
        return context;
    }

    libusb_context* Get() const { return m_context; }
    const std::string& Problem() const { return m_problem; }

    // The count of live LibusbHandle objects. The destructor reads it to decide whether
    // libusb_exit may run.
    void HandleOpened() { ++m_openHandles; }
    void HandleClosed() { --m_openHandles; }

    // Once stopping has begun, a late request is ignored, so the thread being joined is not
    // touched.
    void SetEventPriority(int realtimePriority) {
        if (!m_stop.load()) m_events.SetRealtimePriority(realtimePriority);
    }

  private:
    // The global callback is set before libusb_init so that messages from init itself are dropped
    // too. On failure Get returns null, Problem carries libusb's text, and no event thread starts;
    // ForEachDevice then finds nothing.
    Context() {
        libusb_set_log_cb(nullptr, DiscardLog, LIBUSB_LOG_CB_GLOBAL);
        int r = libusb_init(&m_context);
        if (r < 0) {
            m_context = nullptr;
            m_problem = std::string("libusb: ") + libusb_strerror(r);
            return;
        }
        libusb_set_log_cb(m_context, DiscardLog, LIBUSB_LOG_CB_CONTEXT);
        libusb_set_option(m_context, LIBUSB_OPTION_LOG_LEVEL, LIBUSB_LOG_LEVEL_NONE);
        m_events.Start(platform::ThreadSettings("usb-events"), [this] { HandleEvents(); });
    }

    // The order matters. Setting m_stop first and then interrupting makes the blocked
    // libusb_handle_events call return at once and see the flag. Without the interrupt, the loop
    // would notice only after its 200 ms timeout. The context is exited only after the join.
    ~Context() {
        if (!m_context) return;
        m_stop = true;
        libusb_interrupt_event_handler(m_context);
        m_events.Join();
        // Handles a host left open at exit still point into the context.
        if (m_openHandles.load() == 0) libusb_exit(m_context);
    }

    // Each pass blocks for at most 200 ms (0 s plus 200000 µs), so m_stop is seen within that
    // bound. TransferDone callbacks run on this thread.
    void HandleEvents() {
        while (!m_stop.load()) {
            timeval tv{0, 200000};
            libusb_handle_events_timeout_completed(m_context, &tv, nullptr);
        }
    }

    libusb_context* m_context = nullptr;
    std::string m_problem;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_openHandles{0};
    platform::Thread m_events;
};

// The bus number plus the chain of port numbers from the root. libusb_get_port_numbers returns a
// count or a negative error, and a negative result becomes depth 0.
PortPath PortOf(libusb_device* device) {
    PortPath path;
    path.bus = libusb_get_bus_number(device);
    int depth =
        libusb_get_port_numbers(device, path.ports.data(), static_cast<int>(path.ports.size()));
    path.depth = static_cast<std::uint8_t>(std::max(depth, 0));
    return path;
}

// Runs `fn` on every device of the camera vendor until it returns true.
template <class Fn>
void ForEachDevice(Fn&& fn) {
    // With no context there is nothing to list. When the list call fails, count is negative, so
    // the loop is skipped and no list is freed.
    libusb_context* context = Context::Instance().Get();
    if (!context) return;
    libusb_device** list = nullptr;
    ssize_t count = libusb_get_device_list(context, &list);
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(list[i], &descriptor) != 0) continue;
        if (descriptor.idVendor != kCameraVendorId) continue;
        if (fn(list[i], descriptor)) break;
    }
    if (count >= 0) libusb_free_device_list(list, 1);
}

// An address of 0 means no bulk IN endpoint was found, and Submit refuses such a handle. maxPacket
// stays 512 when libusb cannot report a size.
struct Endpoint {
    int interface = 0;
    unsigned char address = 0;
    std::size_t maxPacket = 512;
};

// The first bulk IN endpoint of the active configuration, and its interface.
Endpoint FindBulkIn(libusb_device* device) {
    // Only alternate setting 0 of each interface is examined. An IN address always has its
    // direction bit set and so is never 0, which is why the outer loop can use !found.address as
    // "not found yet".
    Endpoint found;
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_active_config_descriptor(device, &config) != 0) return found;
    for (int i = 0; i < config->bNumInterfaces && !found.address; ++i) {
        if (config->interface[i].num_altsetting < 1) continue;
        const libusb_interface_descriptor& alt = config->interface[i].altsetting[0];
        for (int e = 0; e < alt.bNumEndpoints; ++e) {
            const libusb_endpoint_descriptor& ep = alt.endpoint[e];
            if ((ep.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) == LIBUSB_TRANSFER_TYPE_BULK &&
                (ep.bEndpointAddress & LIBUSB_ENDPOINT_DIR_MASK) == LIBUSB_ENDPOINT_IN) {
                found.interface = alt.bInterfaceNumber;
                found.address = ep.bEndpointAddress;
                int packet = libusb_get_max_packet_size(device, ep.bEndpointAddress);
                if (packet > 0) found.maxPacket = static_cast<std::size_t>(packet);
                break;
            }
        }
    }
    libusb_free_config_descriptor(config);
    return found;
}

// Stops at the first vendor device at the port, whether or not opening it works. A null productId
// matches any product at that port. The result stays NotFound when no device sits there.
// Auto-detach lets a later claim take the interface from a kernel driver.
OpenResult OpenAt(const PortPath& port, const std::uint16_t* productId,
                  libusb_device_handle*& handle, Endpoint& endpoint) {
    OpenResult result = OpenResult::NotFound;
    handle = nullptr;
    ForEachDevice([&](libusb_device* device, const libusb_device_descriptor& descriptor) {
        if (PortOf(device) != port) return false;
        if (productId && descriptor.idProduct != *productId) return false;
        int r = libusb_open(device, &handle);
        if (r != 0) {
            handle = nullptr;
            result = r == LIBUSB_ERROR_ACCESS      ? OpenResult::Denied
                     : r == LIBUSB_ERROR_NO_DEVICE ? OpenResult::NotFound
                                                   : OpenResult::Error;
            return true;
        }
        libusb_set_auto_detach_kernel_driver(handle, 1);
        endpoint = FindBulkIn(device);
        result = OpenResult::Ok;
        return true;
    });
    return result;
}

// Owns one libusb_transfer with no isochronous packets. The allocation can yield null, which
// Submit checks.
class LibusbTransfer final : public TransferData {
  public:
    LibusbTransfer() : m_transfer(libusb_alloc_transfer(0)) {}
    ~LibusbTransfer() override { libusb_free_transfer(m_transfer); }
    libusb_transfer* Get() const { return m_transfer; }

  private:
    libusb_transfer* m_transfer;
};

// Runs on the event thread. user_data is the Transfer passed to Submit, and a negative
// actual_length becomes 0.
void LIBUSB_CALL TransferDone(libusb_transfer* transfer) {
    Complete(*static_cast<Transfer*>(transfer->user_data), StatusFromLibusb(transfer->status),
             static_cast<std::size_t>(std::max(transfer->actual_length, 0)));
}

// A re-enumerated device needs a moment to appear again.
constexpr auto kReappearLimit = std::chrono::milliseconds(3000);
// Together with kReappearLimit, this gives Reset about 3000 / 50 = 60 reopen attempts.
constexpr auto kReappearPoll = std::chrono::milliseconds(50);

class LibusbHandle final : public Handle {
  public:
    // Counting itself in the context keeps libusb_exit from running while this handle lives.
    LibusbHandle(libusb_device_handle* handle, const PortPath& port, const Endpoint& endpoint)
        : m_handle(handle), m_port(port), m_endpoint(endpoint) {
        Context::Instance().HandleOpened();
    }

    ~LibusbHandle() override {
        CloseLocked();
        Context::Instance().HandleClosed();
    }

    // The fast path reads m_claimed without the lock. Otherwise the exclusive lock is taken, a
    // handle closed by Reset or CyclePort is reopened, and the flag is checked again because
    // another thread may have claimed in between.
    bool Claim() override {
        if (m_claimed.load(std::memory_order_acquire)) return true;
        std::unique_lock lock(m_mutex);
        if (!ReopenLocked()) return false;
        if (!m_claimed.load()) {
            if (libusb_claim_interface(m_handle, m_endpoint.interface) != 0) return false;
            m_claimed = true;
        }
        return true;
    }

    // The shared lock lets requests run beside submissions but not during a reopen or reset. A
    // negative timeout becomes 0, which libusb treats as no limit. On entry length is the buffer
    // size; on success it becomes the number of bytes moved, and on failure it is left as it was.
    bool Control(const VendorRequest& request, std::uint8_t* data, std::size_t& length) override {
        std::shared_lock lock(m_mutex);
        if (!m_handle) return false;
        int direction =
            request.direction == Direction::In ? LIBUSB_ENDPOINT_IN : LIBUSB_ENDPOINT_OUT;
        auto type = static_cast<std::uint8_t>(int{LIBUSB_REQUEST_TYPE_VENDOR} |
                                              int{LIBUSB_RECIPIENT_DEVICE} | direction);
        unsigned timeout = request.timeoutMs < 0 ? 0u : static_cast<unsigned>(request.timeoutMs);
        int r =
            libusb_control_transfer(m_handle, type, request.request, request.value, request.index,
                                    data, static_cast<std::uint16_t>(length), timeout);
        if (r < 0) return false;
        length = static_cast<std::size_t>(r);
        return true;
    }

    std::size_t MaxPacketSize() const override { return m_endpoint.maxPacket; }

    // A slot's TransferData is reused when it is already a LibusbTransfer, and replaced otherwise.
    // The timeout of 0 means a transfer ends only through data, cancellation or removal. The
    // Transfer's address becomes user_data, so it must stay in place until TransferDone has run.
    bool Submit(Transfer& transfer) override {
        std::shared_lock lock(m_mutex);
        if (!m_handle || !m_endpoint.address) return false;
        auto& data = TransferAccess::Data(transfer);
        if (!dynamic_cast<LibusbTransfer*>(data.get())) data = std::make_unique<LibusbTransfer>();
        libusb_transfer* t = static_cast<LibusbTransfer*>(data.get())->Get();
        if (!t) return false;
        libusb_fill_bulk_transfer(t, m_handle, m_endpoint.address, TransferAccess::Buffer(transfer),
                                  static_cast<int>(TransferAccess::Length(transfer)), TransferDone,
                                  &transfer, 0);
        return libusb_submit_transfer(t) == 0;
    }

    // Takes no lock and only asks libusb to cancel. The transfer ends later, through TransferDone
    // on the event thread, usually with Cancelled.
    void Cancel(Transfer& transfer) override {
        auto* data = dynamic_cast<LibusbTransfer*>(TransferAccess::Data(transfer).get());
        if (data && data->Get()) libusb_cancel_transfer(data->Get());
    }

    bool ClearHalt() override {
        std::shared_lock lock(m_mutex);
        return m_handle && libusb_clear_halt(m_handle, m_endpoint.address) == 0;
    }

    // libusb reports NOT_FOUND when the device re-enumerated and the old handle is useless. The
    // exclusive lock is held through the whole poll, so requests and submissions wait up to about
    // 3 s.
    bool Reset() override {
        std::unique_lock lock(m_mutex);
        if (!ReopenLocked()) return false;
        int r = libusb_reset_device(m_handle);
        if (r == 0) return true;
        if (r != LIBUSB_ERROR_NOT_FOUND) return false;
        // The device came back as a new device: find it at its port and carry on with it.
        CloseLocked();
        auto limit = std::chrono::steady_clock::now() + kReappearLimit;
        while (std::chrono::steady_clock::now() < limit) {
            if (ReopenLocked()) return true;
            std::this_thread::sleep_for(kReappearPoll);
        }
        return false;
    }

    // Always closes afterwards, so only Claim or Reset reopen the handle. Control, Submit and
    // ClearHalt fail until one of them runs. Both a plain reset and a re-enumeration count as
    // success.
    bool CyclePort() override {
        std::unique_lock lock(m_mutex);
        if (!ReopenLocked()) return false;
        int r = libusb_reset_device(m_handle);
        // Whatever the device does now, it is looked for at its port on the next use.
        CloseLocked();
        return r == 0 || r == LIBUSB_ERROR_NOT_FOUND;
    }

  private:
    // Called with the lock held exclusively.
    bool ReopenLocked() {
        // Matches by port only, with any product id. It takes the freshly read endpoint, and since
        // CloseLocked cleared m_claimed, the new handle has to be claimed again.
        if (m_handle) return true;
        libusb_device_handle* handle = nullptr;
        Endpoint endpoint;
        if (OpenAt(m_port, nullptr, handle, endpoint) != OpenResult::Ok) return false;
        m_handle = handle;
        m_endpoint = endpoint;
        return true;
    }

    // Does nothing when already closed, so the destructor may call it after Reset or CyclePort
    // have closed the handle.
    void CloseLocked() {
        if (!m_handle) return;
        if (m_claimed.load()) libusb_release_interface(m_handle, m_endpoint.interface);
        libusb_close(m_handle);
        m_handle = nullptr;
        m_claimed = false;
    }

    // Shared by transfers, exclusive while the handle itself changes (claim, reset, reopen).
    mutable std::shared_mutex m_mutex;
    // Null from a reset or cycle until the next reopen.
    libusb_device_handle* m_handle;
    PortPath m_port;
    Endpoint m_endpoint;
    // Atomic so that Claim's fast path can read it without the lock.
    std::atomic<bool> m_claimed{false};
};

class LibusbBackend final : public Backend {
  public:
    std::string_view Name() const override { return "libusb"; }
    std::string Problem() const override { return Context::Instance().Problem(); }

    // Appends rather than replacing the contents, one record for each device of the camera vendor.
    void List(std::vector<DeviceRecord>& out) override {
        ForEachDevice([&](libusb_device* device, const libusb_device_descriptor& descriptor) {
            DeviceRecord record;
            record.vendorId = descriptor.idVendor;
            record.productId = descriptor.idProduct;
            record.group = GroupOf(descriptor.idVendor, descriptor.idProduct);
            record.port = PortOf(device);
            record.hardware = true;
            out.push_back(record);
            return false;
        });
    }

    void SetCompletionPriority(int realtimePriority) override {
        Context::Instance().SetEventPriority(realtimePriority);
    }

    // Unlike a reopen, this requires the product id to match as well as the port.
    std::unique_ptr<Handle> Open(const DeviceRecord& device, OpenResult& result) override {
        libusb_device_handle* handle = nullptr;
        Endpoint endpoint;
        result = OpenAt(device.port, &device.productId, handle, endpoint);
        if (result != OpenResult::Ok) return nullptr;
        return std::make_unique<LibusbHandle>(handle, device.port, endpoint);
    }
};

}  // namespace

// The one libusb backend of the process, built on first call.
Backend& Libusb() {
    static LibusbBackend backend;
    return backend;
}

}  // namespace platform::usb::backend
