#pragma once
// What every model of the family shares, once, on the camera it belongs to and by its table:
// the one step of construction, open by product id and ordinal, the common part of InitCamera,
// close, capture start and stop, the shared setters (start position, gain, brightness, white
// balance, hardware binning), the bandwidth read-back, the sensor temperature and GetImage
// (colour and mono). Not a camera itself: a member of the model's base class (CFamilyModel),
// which routes the camera's virtual operations here; the model's class adds its formulas.
//
// Settings lock: the caller's thread, the capture worker (bandwidth back-off, inline auto
// exposure) and the auto-exposure thread all run the setters of one camera; they are
// serialised by one recursive lock per camera. It is never held while a capture worker is
// joined (the worker may be waiting for it).
#include <cstdint>
#include <mutex>
#include <span>

#include "core/CCameraBase.h"
#include "models/family/CCaptureWorker.h"
#include "models/family/ModelTable.h"
#include "models/family/SensorTiming.h"
#include "models/family/WorkerSteps.h"
#include "platform/sync.h"

class CFamilyOperations {
  public:
    using SettingsLock = std::unique_lock<platform::CriticalSection>;

    CFamilyOperations(CCameraBase& camera, family::WorkerSteps& steps,
                      const family::ModelTable& table);
    CFamilyOperations(const CFamilyOperations&) = delete;
    CFamilyOperations& operator=(const CFamilyOperations&) = delete;

    // The family's construction, in its order: the USB device object on the driver group of
    // the model's products, identity, capabilities, limits and defaults from the table, the
    // stored settings (a stored clock outside the model's clocks is ignored), the white balance
    // of a colour model (its writes are refused while closed: only the clamping and the
    // fields take effect), the control list, and last whether the model is cooled.
    void Construct(bool cooled);

    // Stops a running capture as the destructor does: settings saved unless in a single
    // exposure, the worker (and its auto-exposure thread) joined.
    void EndCapture();
    void ReleaseDevice();

    // The n-th attached camera (from 1) of the model's product ids; a product's own name.
    bool OpenCamera(int openOrdinal);
    // InitCamera's first steps: the host port and its bandwidth, the hot-pixel table, the
    // firmware and (for a model with an FPGA) FPGA versions. The caller holds the settings lock.
    void InitHostAndVersions(bool withFpga = true);
    // CloseCamera's first steps (settings of a single exposure saved, the capture stopped and
    // its worker gone) and its last (the device object closed and released, unless the model
    // keeps it; the camera closed). False (nothing done) without a device object.
    bool BeginClose();
    void EndClose();
    // False when not open, when the delivered frame could not be streamed or repaired (see
    // StoreRegion), or when the worker could not be started.
    bool StartCapture(bool snap);
    // False when not open; a capture flag left set (a worker that ended on a lost device) is
    // cleared and the worker joined all the same.
    bool StopCapture();

    bool SetStartPos(int x, int y);
    // SetStartPos's placement: negative values 0, x down to a multiple of 4 and y of 2, the
    // region (bin times its size) kept inside the sensor; then stored, and the dark frame and
    // hot-pixel map cut to it. The caller holds the settings lock; x and y become the start.
    void StoreStartPos(int& x, int& y);
    bool SetGain(int gain, bool autoGain);
    bool SetBrightness(int value);
    // A mono model has no white balance: nothing changes, not even the auto flag.
    void SetRGBBalance(int red, int blue, bool autoWB);
    bool SetHardwareBin(bool on);
    bool GetFPSPerc(int* percent, bool* autoBandwidth) const;
    float GetSensorTemp();
    bool GetImage(unsigned char* buffer, int size, std::uint32_t waitMs);

    // Where automatic bandwidth starts, unless a model says otherwise.
    static constexpr int kAutoBandwidthStart = 80;

    // The first steps of SetFPSPerc and SetExp as every model has them: the share clamped to
    // the model's range (autoStart when automatic bandwidth is switched on) and the auto flag
    // stored; the exposure clamped to the model's range and stored with its auto flag (the
    // stored exposure is returned).
    void StoreBandwidth(int percent, bool autoBandwidth, int autoStart = kAutoBandwidthStart);
    std::uint64_t StoreExposure(std::uint64_t exposureUs, bool autoExp);
    // What a line length is computed from: the stored share, the class values, the output,
    // the delivered frame and the clock.
    family::LineLengthInput LineLengthInputs();
    // InitCamera: automatic bandwidth starts again from `start` percent.
    void RestartAutoBandwidth(int start = kAutoBandwidthStart);
    // The class value for the host port the camera is on.
    void TakeHostBandwidthScale();

    // SetResolution's checks and store: the region (output pixels times bin) inside the
    // sensor, a type the table's region rule takes (stored as the library's own type), the
    // rule's window (by default an even height and a width of whole 4-pixel groups), and a
    // frame that makes transfers and has bytes enough for the marks' repair; then the region stored
    // and centred. False changes nothing.
    bool StoreRegion(int width, int height, int bin, IMAGE_TYPE type);

    SettingsLock LockSettings() { return SettingsLock(m_settingsLock); }
    // Sensor registers: `bytes` bytes of value, least significant first into consecutive
    // registers; the result of the last write.
    bool WriteSensorBytes(std::uint16_t reg, std::uint32_t value, int bytes);
    // The same into consecutive FPGA registers.
    bool WriteFpgaBytes(std::uint16_t reg, std::uint32_t value, int bytes);
    // Writes the rows in order (sleeping where a row says so); the result of the last write.
    bool WriteRows(std::span<const family::RegRow> rows);
    // Runs `writes` between hold := 1 and hold := 0; the result of the releasing write.
    template <class Writes>
    bool UnderRegisterHold(Writes&& writes) {
        m_camera.WriteCameraRegisterByte(m_table.registers.hold, 1);
        writes();
        return m_camera.WriteCameraRegisterByte(m_table.registers.hold, 0);
    }

    // Delivered frame size: the region when the sensor bins it, else bin times it.
    int DeliveredRows() const;
    int DeliveredCols() const;
    // Hardware binning on at the table's sensor bin (at any bin when the table names none):
    // the sensor delivers the region itself.
    bool HardwareBinned() const;
    // Hardware binning on at the bin the sensor bins (2 when the table names none).
    bool SensorBinning() const;
    // F of the delivered frame: one or two bytes a pixel, no extra lines.
    std::int64_t DeliveredFrameBytes() const;

    const family::ModelTable& Table() const { return m_table; }
    family::ClassValues& Values() { return m_values; }

  private:
    struct Geometry;
    Geometry TakeGeometry();
    // The next frame GetImage delivers, by the table's image path.
    bool TakeFrame(unsigned char* frame, int frameBytes, std::uint32_t waitMs);
    // The binned frame into the caller's buffer.
    void ColourImage(const Geometry& g, unsigned char* frame, unsigned char* buffer);
    void MonoImage(const Geometry& g, unsigned char* frame, unsigned char* buffer);
    void ApplyTable();
    // Whether the sensor delivers the region itself at `bin` (hardware binning as it is now).
    bool SensorBinsAt(int bin) const;
    // Rows of a frame of that depth between a mark and the pixels that replace it.
    int MarkRowDistance(bool sixteenBit) const;
    // A delivered frame of that shape and depth makes whole transfers the buffers hold, and
    // has pixels for every mark GetImage repairs.
    bool FrameDeliverable(std::int64_t cols, std::int64_t rows, bool sixteenBit) const;
    void CreateDevice();

    CCameraBase& m_camera;
    const family::ModelTable m_table;
    family::ClassValues m_values;
    platform::CriticalSection m_settingsLock;
    family::CCaptureWorker m_worker;  // its thread is m_captureThread of the original drivers
};
