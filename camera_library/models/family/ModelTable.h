#pragma once
// A camera model as data: identity, capabilities, limits and defaults, the control list, the
// class values' seeds, the start-up registers, the registers the shared setters write, the
// image path and the frame format. The family layer applies a table in one step of
// construction (CFamilyModel) and reads it for everything the models share; the model class
// adds only its formulas. The factory's rows point at the tables, which name their product
// ids from the one list of them (platform/usb/camera_products.h). camera_library/README.md
// tells how to add a model.
#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <span>

#include "models/family/FrameFormat.h"
#include "models/family/WorkerPolicy.h"
#include "ocellan/Ocellan.h"
#include "platform/usb/camera_products.h"

namespace family {

namespace product = platform::usb::product;

// One product id of a model and the name its camera shows once opened on it; null keeps the
// model's name.
struct ProductName {
    std::uint16_t productId = 0;
    const char* name = nullptr;
};

// One row of a register table: an 8-bit sensor register (request 0xB6), a 16-bit one (0xA6)
// or an FPGA register (0xBD) and its value. A row whose register is kSleepRow pauses `value`
// milliseconds instead.
enum class RegFile : std::uint8_t { Sensor, Fpga, Sensor16 };
inline constexpr std::uint16_t kSleepRow = 0xFFFF;
struct RegRow {
    std::uint16_t reg = 0;
    std::uint16_t value = 0;
    RegFile file = RegFile::Sensor;
};
constexpr RegRow SleepMs(std::uint16_t ms) {
    return {kSleepRow, ms, RegFile::Sensor};
}
constexpr RegRow FpgaRow(std::uint16_t reg, std::uint8_t value) {
    return {reg, value, RegFile::Fpga};
}
constexpr RegRow Reg16Row(std::uint16_t reg, std::uint16_t value) {
    return {reg, value, RegFile::Sensor16};
}

// In the order of the models' tables: default, largest, smallest.
struct Limits {
    int defaultValue = 0;
    int max = 0;
    int min = 0;
};

struct WhiteBalanceLimits {
    int redDefault = 0;
    int blueDefault = 0;
    int max = 0;
    int min = 0;
};

struct ImageTypes {
    bool raw8 = false, rgb24 = false, y8 = false, raw16 = false;
};

// What SetResolution takes: windows the model's transfers can carry (the width a multiple of
// widthStep, the height of heightStep, and with a pixelBlock the sensor pixels, width x height
// x bin x bin, a multiple of it), and the image types.
struct RegionRule {
    int widthStep = 4;
    int heightStep = 2;
    int pixelBlock = 0;
    // The two types between the library's own are taken too: 2 as 8-bit output, 3 as 16-bit.
    // Every model's documented SetResolution takes any type up to 4.
    bool takesTypes2And3 = true;
};

// Any window inside the sensor.
inline constexpr RegionRule kAnyWindow{.widthStep = 1, .heightStep = 1};

// The m_has* flags.
struct Availability {
    bool gain = false, exposure = false, gamma = false, brightness = false, bandwidth = false;
    bool wbRed = false, wbBlue = false, overclock = false, temperature = false;
    bool hardwareBin = false, highSpeedMode = false, autoBandwidth = false;
};

// Sensor registers the shared setters write (8 bits each, wider values least significant
// byte first into consecutive registers) and the FPGA white-balance gains.
struct SensorRegisters {
    std::uint16_t hold = 0;        // 1 before, 0 after a group of gain, start, exposure writes
    std::uint16_t startX = 0;      // 2 bytes
    std::uint16_t startY = 0;      // 2 bytes
    std::uint16_t gain = 0;        // 2 bytes
    std::uint16_t brightness = 0;  // low byte; the high byte is the next register
    std::uint16_t fpgaWbRed = 0;   // x 256 / 100
    std::uint16_t fpgaWbBlue = 0;
};

// How GetImage treats the sensor's frame.
struct ImagePath {
    int markRowDistance = 2;  // rows between a mark and the pixels that replace it
    // The distance counts rows of one byte a sample at either depth: in a 16-bit frame the
    // pixels come from half as many of its rows (the same colour phase for an even distance).
    bool marksByEightBitRows = false;
    int darkColumnShift = 0;  // SubtractDark's column shift
    int hotPixelColumnShift = 0;
    // The hot-pixel repair is told when the sensor binned the frame (it then maps the list's
    // full-resolution places onto the binned frame).
    bool hotPixelsKnowSensorBinning = false;
    // A sensor whose first delivered row is not a picture row: it is replaced by the row this
    // many rows on (the same colour phase), before the marks' repair. 0: the row is kept.
    int firstRowFrom = 0;
    // 16-bit samples as the sensor sends them turned into the library's, in place (null: they
    // arrive as they are delivered).
    void (*unpackSixteenBit)(unsigned short* samples, std::size_t count) = nullptr;
    // Sync-word frames: a frame without its start word is skipped, and in video mode a short
    // frame is delivered only once the frame after it has come with its start word (a torn
    // frame spoils the one before it).
    bool syncWordLookAhead = false;
    // The mono software bin of 16-bit samples gives each block's sum held at 65535, not its
    // mean.
    bool sixteenBitBinSums = false;
};

struct ModelTable {
    // Identity.
    const char* modelName = "";
    std::span<const ProductName> products{};
    const wchar_t* settingsKey = nullptr;
    int maxWidth = 0;
    int maxHeight = 0;
    double pixelSizeUm = 0.0;
    bool color = true;  // false: the mono path (no demosaic, no white balance)
    BayerPattern bayer = BAYER_RG;
    bool usb3Camera = true;
    std::span<const signed char> bins{};
    RegionRule region{};
    ImageTypes imageTypes{};
    Availability has{};

    // Limits and defaults. The current exposure, gain, gamma, brightness and white balance
    // start at their defaults.
    Limits gain{}, exposure{}, gamma{}, brightness{};
    WhiteBalanceLimits whiteBalance{};
    int bandwidthMin = 40;
    int bandwidthMax = 100;
    int fpsMin = 0;
    int fpsMax = 0;
    int maxExposureUs = 0;

    // The other values the constructor starts from.
    int bandwidthPerc = 80;
    int bandwidthUSB3 = 80;
    bool autoBandwidth = true;
    int fclk = 0;
    // The model's clocks: a stored "Fclk" outside them is ignored (a clock the timing cannot
    // divide by would stall every formula).
    std::span<const int> clocks{};
    int lineLength = 0;
    bool hardwareBin = false;
    // The bin the sensor does itself while hardware binning is on; the others are binned in
    // software from a frame of bin x the region. 0: whatever the bin, the sensor delivers the
    // region itself.
    int sensorBin = 0;
    bool highSpeedMode = false;
    int autoMaxGain = 50;
    int autoMaxExpSecCap = INT_MAX;  // the base's longest auto exposure, lowered to this

    std::span<const Duvix_CONTROL_TYPE> controls{};

    // Seeds of the class values (ClassValues), and the bandwidth scale of either host port.
    int minLineLength = 0;
    int bandwidthScale = 0;
    int bandwidthScaleUsb3 = 0;
    int bandwidthScaleUsb2 = 0;

    // Written by InitCamera after the host, hot-pixel and version reads (and a cooled model's
    // cooler start), before the model's own sensor set-up.
    std::span<const RegRow> startup{};
    // The worker's sensor standby and start (the exported Stop/StartSensorStreaming too).
    std::span<const RegRow> sensorStandby{};
    std::span<const RegRow> sensorStart{};

    SensorRegisters registers{};
    ImagePath image{};
    const FrameFormat* format = &kCounterMarked;
    const WorkerPolicy* worker = &kFpgaWorker;
    // CloseCamera leaves the USB device object open (a later OpenCamera uses it again);
    // otherwise it closes and releases it.
    bool closeKeepsDevice = false;
};

// The same table under another name, products, key and control list: a model's variants
// (mono and colour, a cooled twin) share the rest.
constexpr ModelTable Renamed(ModelTable table, const char* modelName,
                             std::span<const ProductName> products, const wchar_t* settingsKey,
                             std::span<const Duvix_CONTROL_TYPE> controls) {
    table.modelName = modelName;
    table.products = products;
    table.settingsKey = settingsKey;
    table.controls = controls;
    return table;
}

// The image types of a colour sensor (all four) and of a mono one.
inline constexpr ImageTypes kColourImageTypes{
    .raw8 = true, .rgb24 = true, .y8 = true, .raw16 = true};
inline constexpr ImageTypes kMonoImageTypes{.raw8 = true, .raw16 = true};

// What the USB3 FPGA models offer in common; a colour model adds its white balance.
inline constexpr Availability kFpgaAvailability{.gain = true,
                                                .exposure = true,
                                                .gamma = true,
                                                .brightness = true,
                                                .bandwidth = true,
                                                .temperature = true,
                                                .highSpeedMode = true,
                                                .autoBandwidth = true};
constexpr Availability WithWhiteBalance(Availability has) {
    has.wbRed = has.wbBlue = true;
    return has;
}

// The control list of the USB3 FPGA models in caps order, for mono and colour sensors; a
// cooled twin appends the cooler's controls.
inline constexpr Duvix_CONTROL_TYPE kFpgaMonoControls[] = {
    Duvix_GAIN,          Duvix_EXPOSURE,
    Duvix_GAMMA,         Duvix_BRIGHTNESS,
    Duvix_BANDWIDTH,     Duvix_TEMPERATURE,
    Duvix_FLIP,          Duvix_AUTOEXPMAXGAIN,
    Duvix_AUTOEXPMAXEXP, Duvix_AUTOEXPMAXBRIGHTNESS,
    Duvix_HIGHSPEEDMODE};
inline constexpr Duvix_CONTROL_TYPE kFpgaColourControls[] = {
    Duvix_GAIN,         Duvix_EXPOSURE,       Duvix_GAMMA,         Duvix_WB_R,
    Duvix_WB_B,         Duvix_BRIGHTNESS,     Duvix_BANDWIDTH,     Duvix_TEMPERATURE,
    Duvix_FLIP,         Duvix_AUTOEXPMAXGAIN, Duvix_AUTOEXPMAXEXP, Duvix_AUTOEXPMAXBRIGHTNESS,
    Duvix_HIGHSPEEDMODE};
inline constexpr Duvix_CONTROL_TYPE kCoolerControls[] = {Duvix_COOLPOWERPERC, Duvix_TARGETTEMP,
                                                         Duvix_COOLER_ON};

// Two lists (of controls, of register rows) one after the other.
template <class T, std::size_t N, std::size_t M>
constexpr std::array<T, N + M> Concat(const T (&first)[N], const T (&then)[M]) {
    std::array<T, N + M> all{};
    for (std::size_t i = 0; i < N; ++i) all[i] = first[i];
    for (std::size_t i = 0; i < M; ++i) all[N + i] = then[i];
    return all;
}

}  // namespace family
