/*
 * Common camera state and behaviour: buffers sized for the largest frame, gamma tables, dark-frame
 * buffers, and default answers for features a camera may lack. Setters the base cannot honour
 * return false. Getters report through out-pointers, which must be non-null. SetGamma rebuilds the
 * gamma tables and GammaFrame applies them, both under m_gammaLock.
 */
#include "core/CCameraBase.h"

#include <cmath>
#include <cstddef>

namespace {

// Colour of the four cell positions (first row left, right, second row left, right).
constexpr unsigned char kBayerColorIndex[4][4] = {
    {0, 1, 1, 2},  // BAYER_RG
    {2, 1, 1, 0},  // BAYER_BG
    {1, 0, 2, 1},  // BAYER_GR
    {1, 2, 0, 1},  // BAYER_GB
};

std::size_t PixelCount(int maxWidth, int maxHeight) {
    if (maxWidth <= 0 || maxHeight <= 0) return 0;
    // Computed in size_t so that a large sensor does not overflow int; a non-positive size yields
    // empty buffers.
    return static_cast<std::size_t>(maxWidth) * static_cast<std::size_t>(maxHeight);
}

// The gamma exponent: 50 is linear, 1 gives 1.98, 100 gives 0.5.
float GammaExponent(int gamma) {
    // Both branches give 100 at gamma 50; gamma 25 gives 1.5 and gamma 75 gives 0.75.
    const int numerator = gamma <= 50 ? 200 - 2 * gamma : 150 - gamma;
    return static_cast<float>(numerator) / 100.0f;
}

// One entry of a gamma table of top + 1 entries. The multiply stays in single precision: in
// double, x x top falls just below i for about half the entries and the linear table would
// come out one low there.
template <class Entry>
Entry GammaEntry(int i, float top, float exponent) {
    const float x = static_cast<float>(i) / top;
    float y = std::pow(x, exponent) * top;
    // The cap keeps the truncating cast within the table's range. With top 255 and exponent 0.5, i
    // 64 gives 127.75, stored as 127.
    if (y > top) y = top;
    return static_cast<Entry>(y);
}

}  // namespace

// The transfer buffers and work frame hold two bytes a pixel, and the colour buffer holds three.
CCameraBase::CCameraBase(int maxWidth, int maxHeight)
    : m_width(maxWidth),
      m_height(maxHeight),
      m_maxWidth(maxWidth),
      m_maxHeight(maxHeight),
      m_gamma16(65536),
      m_darkFull(PixelCount(maxWidth, maxHeight)),
      m_darkRoi(PixelCount(maxWidth, maxHeight)),
      m_darkHotList(PixelCount(maxWidth, maxHeight)),
      m_darkHotMap(PixelCount(maxWidth, maxHeight)),
      m_hpcMapFull(PixelCount(maxWidth, maxHeight)),
      m_hpcMapRoi(PixelCount(maxWidth, maxHeight)),
      m_hpcListRoi(PixelCount(maxWidth, maxHeight)),
      m_frameRing(
          std::make_unique<CFrameRing>(static_cast<int>(2 * PixelCount(maxWidth, maxHeight)))),
      m_usbBuffer{ZeroedBuffer<unsigned char>(2 * PixelCount(maxWidth, maxHeight)),
                  ZeroedBuffer<unsigned char>(2 * PixelCount(maxWidth, maxHeight))},
      m_workFrame(2 * PixelCount(maxWidth, maxHeight)),
      m_rgbBuffer(3 * PixelCount(maxWidth, maxHeight)),
      m_scratchBuffer(3 * PixelCount(maxWidth, maxHeight) / 4) {
    // Identity gamma until a model sets its own: a frame read before SetGamma passes as is.
    for (int i = 0; i < 256; ++i) m_gamma8[i] = static_cast<unsigned char>(i);
    // m_gamma16 was sized to 65536 entries, as the 16-bit Gamma lookup requires.
    for (int i = 0; i < 65536; ++i) m_gamma16[i] = static_cast<unsigned short>(i);
    m_algorithm.RGBYUV_Init();
    for (int p = 0; p < 4; ++p)
        for (int c = 0; c < 4; ++c) m_bayerColorIndex[p][c] = kBayerColorIndex[p][c];
}

CCameraBase::~CCameraBase() = default;

int CCameraBase::GetGain(bool* autoGain) {
    *autoGain = m_autoGain;
    return m_gain;
}

bool CCameraBase::SetGamma(int gamma) {
    // Out-of-range values are clamped rather than refused, so the call returns true.
    if (gamma < 1) gamma = 1;
    if (gamma > 100) gamma = 100;
    m_gamma = gamma;
    // The exponent is computed before the lock is taken; the lock guards only the table rewrite,
    // so a GammaFrame in progress finishes with the old tables first.
    const float exponent = GammaExponent(gamma);
    std::lock_guard lock(m_gammaLock);
    for (int i = 0; i < 65536; ++i)
        m_gamma16[i] = GammaEntry<unsigned short>(i, 65535.0f, exponent);
    for (int i = 0; i < 256; ++i) m_gamma8[i] = GammaEntry<unsigned char>(i, 255.0f, exponent);
    return true;
}

int CCameraBase::GetGamma() {
    return m_gamma;
}

// The base reports these features as unsupported by returning false and ignoring the arguments.
bool CCameraBase::SetBrightness(int) {
    return false;
}

bool CCameraBase::SetHighSpeedMode(bool) {
    return false;
}

bool CCameraBase::SetHardwareBin(bool) {
    return false;
}

bool CCameraBase::SetFPSPerc(int, bool) {
    return false;
}

bool CCameraBase::GetFPSPerc(int*, bool*) {
    return false;
}

bool CCameraBase::SetOverCLKPerc(int) {
    return false;
}

float CCameraBase::GetSensorTemp() {
    return 0.0f;
}

bool CCameraBase::StartExposure() {
    return StartCapture(true);
}

bool CCameraBase::StopExposure() {
    // The exposure status is reset even when stopping fails.
    const bool stopped = StopCapture();
    m_expStatus = 0;
    return stopped;
}

bool CCameraBase::GetImageAfterExp(unsigned char* buffer, int size) {
    // Waits without a time limit for the next frame.
    return GetImage(buffer, size, CFrameRing::kWaitForever);
}

float CCameraBase::GetTemp() {
    // While the cooler thread runs, the stored m_sensorTemp is returned; otherwise GetSensorTemp
    // is called, which gives 0 in the base.
    return m_coolerThreadRunning ? m_sensorTemp.load() : GetSensorTemp();
}

void CCameraBase::GammaFrame(unsigned char* image, int width, int height) {
    // Held so that SetGamma cannot rewrite the table partway through a frame.
    std::lock_guard lock(m_gammaLock);
    CAlgorithm::Gamma(image, m_gamma8, width, height);
}

void CCameraBase::GammaFrame(unsigned short* image, int width, int height) {
    std::lock_guard lock(m_gammaLock);
    CAlgorithm::Gamma(image, m_gamma16, width, height);
}

std::int64_t CCameraBase::OutputFrameBytes() const {
    int bytesPerPixel = 1;
    if (m_imageType == IMAGE_RGB24) bytesPerPixel = 3;
    if (m_imageType == IMAGE_16BIT) bytesPerPixel = 2;
    const std::int64_t width = m_width;
    const std::int64_t height = m_height;
    // Computed in 64 bits: 640 x 480 in RGB24 gives 921600 bytes. Any type other than RGB24 and
    // 16-bit counts one byte a pixel.
    if (width <= 0 || height <= 0) return 0;
    return width * height * bytesPerPixel;
}

void CCameraBase::GetDarkCount(int* taken, int* toAverage) const {
    *taken = m_darkFramesTaken;
    *toAverage = m_darkFramesToAverage;
}

void CCameraBase::GetHPSum(int* darkHotCount, int* hotPixelsInRegion) const {
    *darkHotCount = m_darkHotCount;
    *hotPixelsInRegion = m_hpcCountRoi;
}

std::uint32_t CCameraBase::GetExp(bool* autoExp) const {
    *autoExp = m_autoExp;
    return static_cast<std::uint32_t>(m_exposureUs.load());
}

void CCameraBase::SetMisc(bool flipRow, bool flipColumn) {
    m_flipRow = flipRow;
    m_flipColumn = flipColumn;
}

void CCameraBase::GetMisc(bool* flipRow, bool* flipColumn) const {
    *flipRow = m_flipRow;
    *flipColumn = m_flipColumn;
}

bool CCameraBase::GetMaxFPS(float* dataRate, float* fps) const {
    *dataRate = m_maxDataRate;
    *fps = m_maxFps;
    return true;
}

void CCameraBase::GetRGBBalance(int* red, int* blue, bool* autoWB) const {
    *red = m_wbRed;
    *blue = m_wbBlue;
    *autoWB = m_autoWB;
}
