#pragma once
// The abstract base of every camera model.
//
// It owns what every camera needs at the full sensor size (frame, dark-frame and hot-pixel
// buffers, the frame ring, a CAlgorithm), carries every setting and capability as a field
// that the model fills and the interface reads, and gives the models their transport:
// vendor requests on the control endpoint for sensor registers, FPGA registers, streaming,
// firmware and flash. The models implement the 21 virtual operations; the base has bodies
// for eight of them.
//
// Threads: the caller's threads, the model's capture and auto-exposure threads and a cooled
// model's cooler thread all reach one object. Every field that more than one of them touches
// is atomic; every control transfer holds m_usbLock (recursive, so a model may hold it
// around a group of transfers); the frame ring and the gamma tables have locks of their own.
// Capability fields are written by the model constructor only.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/CAlgorithm.h"
#include "core/CFrameRing.h"
#include "core/ServiceTypes.h"
#include "core/ZeroedBuffer.h"
#include "ocellan/Ocellan.h"
#include "platform/sync.h"
#include "platform/usb/device.h"
#include "platform/usb/driver_groups.h"

// The library's own output type of a model.
enum IMAGE_TYPE : int {
    IMAGE_8BIT = 0,
    IMAGE_RGB24 = 1,
    IMAGE_16BIT = 4,
};

// What isAvailable answers for: 0-8 are the control types of the same number.
enum Control_TYPE : int {
    CONTROL_GAIN = 0,
    CONTROL_EXPOSURE = 1,
    CONTROL_GAMMA = 2,
    CONTROL_WB_R = 3,
    CONTROL_WB_B = 4,
    CONTROL_BRIGHTNESS = 5,
    CONTROL_BANDWIDTH = 6,
    CONTROL_OVERCLK = 7,
    CONTROL_TEMPERATURE = 8,
    CONTROL_HARDWAREBIN = 9,
    CONTROL_HIGHSPEEDMODE = 10,
    CONTROL_COOLPOWERPERC = 11,
    CONTROL_TARGETTEMP = 12,
    CONTROL_COOLER_ON = 13,
};

class CCameraBase {
  public:
    CCameraBase(int maxWidth, int maxHeight);
    CCameraBase(const CCameraBase&) = delete;
    CCameraBase& operator=(const CCameraBase&) = delete;

    // The virtual operations, in slot order.
    virtual bool OpenCamera(int openOrdinal) = 0;
    virtual bool InitCamera() = 0;
    virtual bool CloseCamera() = 0;
    // width and height in output (binned) pixels.
    virtual bool SetResolution(int width, int height, int bin, IMAGE_TYPE type) = 0;
    // Sensor pixels.
    virtual bool SetStartPos(int x, int y) = 0;
    virtual bool SetGain(int gain, bool autoGain) = 0;
    virtual int GetGain(bool* autoGain);
    // Clamps to 1..100 (50 is linear) and rebuilds both gamma tables.
    virtual bool SetGamma(int gamma);
    virtual int GetGamma();
    virtual bool SetBrightness(int brightness);
    virtual bool SetHighSpeedMode(bool on);
    virtual bool SetHardwareBin(bool on);
    virtual bool SetFPSPerc(int percent, bool autoBandwidth);
    virtual bool GetFPSPerc(int* percent, bool* autoBandwidth);
    virtual bool SetOverCLKPerc(int percent);
    virtual void SetRGBBalance(int red, int blue, bool autoWB) = 0;
    virtual bool SetExp(std::uint64_t exposureUs, bool autoExp) = 0;
    // The oldest queued frame in the output format, waiting up to waitMs
    // (CFrameRing::kWaitForever: no limit).
    virtual bool GetImage(unsigned char* buffer, int size, std::uint32_t waitMs) = 0;
    virtual float GetSensorTemp();
    virtual bool StartCapture(bool snap) = 0;
    virtual bool StopCapture() = 0;
    // The model's destructor releases its USB device object.
    virtual ~CCameraBase();

    // Transport: vendor requests on the control endpoint (500 ms), each one under m_usbLock,
    // refused (false, the device untouched) while the camera is not open. The result is the
    // transfer's. Reads zero their reply first, so a failed read yields 0.
    bool SendCMD(unsigned char request);
    // length bytes of data (at most platform::usb::kMaxControlData); in: read into data.
    bool SendCMD(unsigned char request, unsigned short value, unsigned short index, bool in,
                 unsigned char* data, int length);
    // Sensor registers: refused without a transfer while the sensor clock is stopped (the
    // reads then leave the output untouched).
    bool WriteCameraRegister(unsigned short reg, unsigned short value);
    bool ReadCameraRegister(unsigned short reg, unsigned short* value);  // 2 bytes, MSB first
    bool WriteCameraRegisterByte(unsigned short reg, unsigned char value);
    bool ReadCameraRegisterByte(unsigned short reg, unsigned char* value);
    bool WriteSONYREG(unsigned short reg, unsigned char value);
    bool ReadSONYREG(unsigned short reg, unsigned char* value);
    // FPGA registers and commands go through also while the sensor clock is stopped.
    bool WriteFPGAREG(unsigned short reg, unsigned short value);
    bool ReadFPGAREG(unsigned short reg, unsigned char* value);
    bool EnableGPIF32DQ(bool on);
    bool StartUSBStreaming();
    bool StopUSBStreaming();
    // Sends the number of 49152-byte units, rounded up, that one frame takes.
    bool SetTransferCount(std::int64_t bytes);
    bool StartSensorCLK();
    bool StopSensorCLK();
    // The version byte after a "V", else 1.
    bool GetFirmwareVer(unsigned char* version);
    // FPGA registers 29 (main) and 30, 31 (four sub-version nibbles, high first).
    bool GetFPGAVer(unsigned char* main, unsigned char* sub);
    void GetFPGAVerVal(unsigned char* main, unsigned char* sub) const;
    bool IsUSB3Host();
    // Aborts the bulk IN endpoint's transfers, then resets it. The argument is not used.
    bool ResetEndPoint(unsigned char endpoint);
    bool ResetDevice();
    // After a device fault (from the model's capture thread): a new device object on
    // m_driverGuid and the model's OpenCamera with the ordinal of the last open, tried twice.
    bool ReConnectCamera();

    // Exposure wrappers.
    bool StartExposure();
    bool StopExposure();
    bool GetImageAfterExp(unsigned char* buffer, int size);
    // The cached reading while the cooler thread keeps it fresh, else the sensor's own.
    float GetTemp();

    // Controls and capabilities.
    int GetNumOfControls();
    // False for an index outside the control list or a listed type above 17 (caps untouched).
    bool GetControlCaps(int controlIndex, _Duvix_CONTROL_CAPS* caps);
    bool GetControlValue(Duvix_CONTROL_TYPE type, std::int32_t* value, Duvix_BOOL* isAuto);
    // Routes the value to the model's setter: 3 for a type above 16, 16 when the model
    // refuses, else 0. Cooler target and switch (16, 17) are the interface's.
    Duvix_ERROR_CODE SetControlValue(Duvix_CONTROL_TYPE type, std::int32_t value, bool isAuto);
    bool isAvailable(Control_TYPE control);
    void SetAutoPara(int maxGain, int maxExpSec, int targetBrightness);
    void GetAutoPara(int* maxGain, int* maxExpSec, int* targetBrightness);
    // Everything of the property record but CameraIndex, which the interface sets.
    void GetCameraProperty(_Duvix_CAMERA_INFO* info);

    // Per-model settings in the model's registry key (e.g. L"SOFTWARE\\Omk136MC"). A value
    // that is missing or does not fit keeps the field as the model constructor set it.
    void LoadSetting(const wchar_t* key);
    void SaveSetting(const wchar_t* key);

    // Frame post-processing for the model's GetImage, on the reader's thread.
    // Repairs the listed hot pixels of m_workFrame in place; columnShift moves the listed
    // columns of a binned frame.
    void HandleHotPixels(int columnShift, bool binnedFrame);
    // Demosaics (or turns into luminance) an 8-bit mosaic by the phase that m_bayerPattern
    // shows after the flips.
    void Bayer2RGB24(unsigned char* src, unsigned char* dst, int width, int height);
    void Bayer2Y8(unsigned char* src, unsigned char* dst, int width, int height);
    // Draws the local date and time into the top right of an IMAGE_8BIT or IMAGE_RGB24 frame
    // of width samples a row and m_height rows; frames too small for the text stay as they
    // are.
    void AddTimeMark(unsigned char* image, int width, IMAGE_TYPE type);
    bool isImgTypeSupported(IMG_TYPE type);
    // Applies the gamma table to a frame, in place, under the lock that SetGamma holds while
    // it rebuilds the tables.
    void GammaFrame(unsigned char* image, int width, int height);
    void GammaFrame(unsigned short* image, int width, int height);
    // Bytes of one output frame: m_width x m_height x the bytes a pixel of m_imageType takes.
    std::int64_t OutputFrameBytes() const;

    // Auto exposure, gain and white balance (CCameraBaseAuto.cpp): each call measures one raw
    // frame (the frame before software binning, 8 or 16-bit as the output) and moves the
    // exposure, gain or balance one step through the virtual setters. Safe to run on the
    // auto-exposure thread and the capture worker at once: they keep no state of their own.
    void AutoExpGain(const unsigned char* frame);
    // AutoWB_RAW on colour sensors with 8-bit output, else nothing.
    void AutoWhiBal(const unsigned char* frame);
    void AutoWB_RAW(const unsigned char* frame);
    // Per-colour means and mean absolute deviations of one block of an 8-bit mosaic of
    // `stride` samples a row and `height` rows, sampled on a 10 x 10 grid of 2 x 2 cells;
    // samples outside the frame are skipped. dev*: nonzero on entry measures the deviation,
    // zero counts 1 a sample.
    void Get_variance_ave_RAW(const unsigned char* frame, int x0, int y0, int blockWidth,
                              int blockHeight, int stride, int height, int* devR, int* devG,
                              int* devB, int* aveR, int* aveG, int* aveB);

    // Dark frames and hot-pixel maps (CCameraBaseDark.cpp, CCameraBaseHotPixels.cpp, the job
    // search in CCameraBaseHotPixelSearch.cpp, the pixel tools in CCameraBasePixelTools.cpp). The
    // buffers are guarded by m_darkLock; the flash jobs are refused while a capture runs.
    // 1 loaded, 0 not a usable BMP, 6 file not opened, 7 size differs from the sensor. The
    // dark frame changes only when the whole file is valid.
    int LoadBMPFromFile(char* path);
    // Writes the dark frame (the low byte of each sample) as a BMP of the sensor size; 1, or
    // 0 when the file could not be written whole.
    int SaveBMPToFile(char* path);
    // An 8-bit grey BMP of width x height bytes from pixels; rows are padded to 4 bytes in
    // the file. 1, or 0 when the file could not be written whole.
    static int CreateBMP(int width, int height, const unsigned char* pixels, const char* path);
    // Cut the full-sensor dark frame or hot-pixel map to the region (m_width x m_bin by
    // m_height x m_bin from the start position) and rebuild the dark mean and hot list, or
    // the region's hot-pixel list. Models call them after every region change.
    void AdjustDarkBuff(unsigned short* full, unsigned short* roi);
    void AdjustHPCTable(std::uint32_t* fullMap, std::uint32_t* roiMap);
    // The hot-pixel table in the camera's flash: built from the dark frame and written
    // (verified, 3 tries a chunk), or read back into the hot-pixel map.
    bool SaveHPCTable();
    bool LoadHPCTable();
    // The flash table of a bit map of `length` bytes; and the bit map of a table, or none when
    // it is not one of this sensor's.
    static std::vector<unsigned char> Compress(const unsigned char* map, int length);
    std::optional<std::vector<unsigned char>> Uncompress(const unsigned char* table, int length);
    bool SetHPCStates(bool on);
    bool ChangeHPCStatus(HPCStatus status, std::uint32_t* count);
    // Starts (or stops) averaging dark frames in the model's GetImage; the frame count the
    // current exposure asks for. The exposure argument is not used.
    int GettingDark(bool on, std::uint64_t exposure);
    // For the model's GetImage, on a raw frame of the region, at full resolution or binned
    // sensorBin x sensorBin by the sensor: adds it to the dark average while a dark capture
    // runs (which ends by itself; 16-bit samples count by their high byte), and subtracts the
    // dark frame from an 8-bit frame when subtraction is on and auto exposure is off or the
    // exposure is at least 500 ms. The dark frame stays at full resolution: a binned average
    // fills every pixel of its bin.
    void AccumulateDarkFrame(const unsigned char* frame, int sensorBin = 1,
                             bool sixteenBit = false);
    void SubtractDarkFrame(unsigned char* frame, int sensorBin, int columnShift);
    // Hot-pixel jobs on the caller's thread: a dark capture (finished by the frames the host
    // keeps reading) or a saved table; a search for an exposure whose dark frame shows
    // minCount..maxCount hot pixels, by single exposures read into buffer (refused, false, when
    // it cannot take one output frame), then a saved table. ChangeHPCStatus(HPC_CANCEL) ends
    // either from another thread.
    bool ManualHPC(bool save, int* count);
    bool AutoGetHPC(int* count, int minCount, int maxCount, std::uint32_t* progress,
                    unsigned char* buffer, int size);
    // Single-pixel tools on m_workFrame (frame of width x height samples).
    unsigned short PixelNet(int x, int y, int width, int height, char step);
    void DeNoise(int x, int y, int width, int height, std::uint32_t* count);

    // Controller firmware, flash, identification and pulse guiding (CCameraBaseFlash.cpp,
    // CCameraBaseDownload.cpp). Images over 64 KiB and stand-in programs for real hardware
    // are refused.
    // Loads a boot image of the USB2 controller into its RAM and starts it; false (nothing
    // sent) for an image whose records run past its length or that has no end record.
    bool UpdateFW2RAM(const unsigned char* image, int length);
    // Rewrites the controller's EEPROM with the image through the EEPROM loader (3 passes at
    // most), then loads the image into RAM; true when the EEPROM was verified.
    bool UpdateFW(const unsigned char* image, int length);
    // 0, or 1 for a failed transfer or an erase still busy after 5 s.
    FX3_FWDWNLOAD_ERROR_CODE EraseSectorOfSPIFlash(unsigned int sector, unsigned char request);
    bool WriteToSPIFlash(unsigned char* buffer, unsigned int length, unsigned int address,
                         unsigned char request);
    bool ReadFromSPIFlash(unsigned char* buffer, unsigned int length, unsigned int address,
                          unsigned char request);
    // The USB3 controller's boot loader.
    bool DownloadBufferToDevice(unsigned int address, unsigned short length, unsigned char* buffer,
                                unsigned char request);
    bool UploadBufferFromDevice(unsigned int address, unsigned short length, unsigned char* buffer,
                                unsigned char request);
    bool SetProgramEntry(unsigned char request, unsigned int address);
    bool IsBootLoaderRunning();
    FX3_FWDWNLOAD_ERROR_CODE DownloadFwToRam(const unsigned char* image, unsigned int length,
                                             unsigned char request);
    FX3_FWDWNLOAD_ERROR_CODE DownloadBuftoI2CE2PROM(const unsigned char* image, unsigned int length,
                                                    unsigned char request);
    FX3_FWDWNLOAD_ERROR_CODE DownloadBuftoSPIFLASH(const unsigned char* image, unsigned int length,
                                                   unsigned char request);
    FX3_FWDWNLOAD_ERROR_CODE DownloadFw(const char* path, FX3_FWDWNLOAD_MEDIA_TYPE media);
    // The identification page in the camera's flash; refused while a capture runs.
    bool ReadIDFromSPI(_Duvix_ID* id);
    bool WriteIDToSPI(_Duvix_ID id);
    // Directions above 3 (or negative) send nothing; the transfer results are not used.
    bool pulseGuideOn(GuideD direction);
    bool pulseGuideOff(GuideD direction);
    bool pulseGuide(GuideD direction, int ms);

    // Accessors, each of the one field it names.
    unsigned char GetFWVer() const { return m_firmwareVersion; }
    bool IsTimeMark() const { return m_timeMark; }
    bool IsHighSpeedMode() const { return m_highSpeedMode; }
    void UsingDark(bool on) { m_darkSubtract = on; }
    bool IsGetDarkOver() const { return m_darkCapturing; }
    char* GetBMPPath() { return m_darkBmpPath; }
    void GetDarkCount(int* taken, int* toAverage) const;
    void GetHPSum(int* darkHotCount, int* hotPixelsInRegion) const;
    int GetCMOSClk() const { return m_fclk; }
    bool IsOutput16Bits() const { return m_output16Bits; }
    int getFPSMin() const { return m_fpsMin; }
    int getFPSMax() const { return m_fpsMax; }
    int GetMaxWidth() const { return m_maxWidth; }
    int GetMaxHeight() const { return m_maxHeight; }
    double getPixelSize() const { return m_pixelSizeUm; }
    BayerPattern getColorBayer() const { return m_bayerPattern; }
    int getMAXExposure() const { return m_maxExposureUs; }
    int GetBrightness() const { return m_brightness; }
    // The low 32 bits of the exposure.
    std::uint32_t GetExp(bool* autoExp) const;
    void SetMisc(bool flipRow, bool flipColumn);
    void GetMisc(bool* flipRow, bool* flipColumn) const;
    bool IsHPCEnable() const { return m_hpcEnabled; }
    int GetOverCLKPerc() const { return m_overclockPerc; }
    bool IsHardwareBin() const { return m_hardwareBin; }
    bool GetMaxFPS(float* dataRate, float* fps) const;
    void GetRGBBalance(int* red, int* blue, bool* autoWB) const;

    // Device and state.
    std::atomic<bool> m_isOpen{false};
    std::atomic<bool> m_isCapturing{false};
    std::atomic<bool> m_coolerThreadRunning{false};
    std::atomic<int> m_openOrdinal{0};
    std::atomic<const char*> m_modelName{""};
    double m_pixelSizeUm = 0.0;
    BayerPattern m_bayerPattern = BAYER_RG;
    bool m_isColor = false;
    bool m_isCooled = false;
    bool m_isUSB3Camera = true;
    std::atomic<bool> m_isUSB3Host{false};
    unsigned char m_firmwareVersion = 0;
    unsigned char m_fpgaVersion = 0;
    unsigned char m_fpgaSubVersion[4] = {};
    // 0 idle, 1 working, 2 success, 3 failed.
    std::atomic<int> m_expStatus{0};

    // Geometry and output.
    std::atomic<int> m_width;
    std::atomic<int> m_height;
    const int m_maxWidth;
    const int m_maxHeight;
    std::atomic<int> m_bin{1};
    std::atomic<int> m_startX{0};
    std::atomic<int> m_startY{0};
    std::atomic<bool> m_hardwareBin{false};
    // Bin factors; the list ends at the first value below 1.
    signed char m_supportedBins[16] = {1};
    std::atomic<IMAGE_TYPE> m_imageType{IMAGE_8BIT};
    std::atomic<bool> m_output16Bits{false};
    // 8-bit output is the raw mosaic, not luminance.
    std::atomic<bool> m_rawOutput{false};

    // Exposure and sensor timing.
    std::atomic<std::uint64_t> m_exposureUs{0};
    std::atomic<int> m_exposureRows{0};
    std::atomic<bool> m_longExposure{false};
    // The running capture is a single exposure.
    std::atomic<bool> m_snapMode{false};
    std::atomic<bool> m_sensorClockStopped{false};
    std::atomic<int> m_fclk{0};
    std::atomic<std::uint16_t> m_lineLength{0};
    std::atomic<int> m_bandwidthPerc{0};
    std::atomic<int> m_bandwidthUSB3{0};
    std::atomic<bool> m_autoBandwidth{false};
    std::atomic<bool> m_highSpeedMode{false};
    std::atomic<int> m_overclockPerc{0};
    std::atomic<float> m_maxDataRate{0.0f};
    std::atomic<float> m_maxFps{0.0f};
    int m_fpsMin = 0;
    int m_fpsMax = 0;
    int m_maxExposureUs = 0;

    // Image controls.
    std::atomic<int> m_gain{0};
    std::atomic<int> m_gamma{0};
    std::atomic<int> m_brightness{0};
    std::atomic<int> m_wbRed{0};
    std::atomic<int> m_wbBlue{0};
    std::atomic<bool> m_autoExp{false};
    std::atomic<bool> m_autoGain{false};
    std::atomic<bool> m_autoWB{false};
    std::atomic<bool> m_timeMark{false};
    std::atomic<bool> m_flipRow{false};     // mirrors each row left to right
    std::atomic<bool> m_flipColumn{false};  // mirrors the rows top to bottom
    std::atomic<bool> m_autoBL{false};
    std::atomic<signed char> m_blOffsetEE{0};
    std::atomic<signed char> m_blOffsetOO{0};
    std::atomic<signed char> m_blOffsetEO{0};
    std::atomic<signed char> m_blOffsetOE{0};
    std::atomic<int> m_autoMaxGain{50};
    std::atomic<int> m_autoMaxExpSec{30};
    std::atomic<int> m_autoTargetBrightness{100};

    // Cooler (degrees Celsius, percent).
    std::atomic<float> m_coolerPowerPerc{0.0f};
    std::atomic<bool> m_coolerOn{false};
    std::atomic<float> m_sensorTemp{0.0f};
    std::atomic<int> m_targetTemp{0};

    // Capabilities, filled by the model constructor.
    bool m_hasGain = false;
    bool m_hasExposure = false;
    bool m_hasGamma = false;
    bool m_hasBrightness = false;
    bool m_hasBandwidth = false;
    bool m_hasWbRed = false;
    bool m_hasWbBlue = false;
    bool m_hasOverclock = false;
    bool m_hasTemperature = false;
    bool m_hasHardwareBin = false;
    bool m_hasHighSpeedMode = false;
    bool m_hasAutoBandwidth = false;
    bool m_supportsRaw8 = false;
    bool m_supportsRgb24 = false;
    bool m_supportsY8 = false;
    bool m_supportsRaw16 = false;
    int m_gainDefault = 0, m_gainMax = 0, m_gainMin = 0;
    int m_expDefault = 0, m_expMax = 0, m_expMin = 0;  // microseconds
    int m_gammaDefault = 0, m_gammaMax = 0, m_gammaMin = 0;
    int m_wbRedDefault = 0, m_wbBlueDefault = 0, m_wbMax = 0, m_wbMin = 0;
    int m_brightnessDefault = 0, m_brightnessMax = 0, m_brightnessMin = 0;
    int m_bandwidthMin = 0, m_bandwidthMax = 0;
    // The controls the model offers, in caps order; the model sets the count.
    Duvix_CONTROL_TYPE m_controlList[64] = {};
    int m_controlCount = 0;

    // Gamma tables (identity until SetGamma).
    unsigned char m_gamma8[256];
    ZeroedBuffer<unsigned short> m_gamma16;

    // Dark frame and hot-pixel state; region lists index y x (m_width x m_bin) + x.
    ZeroedBuffer<unsigned short> m_darkFull;
    ZeroedBuffer<unsigned short> m_darkRoi;
    ZeroedBuffer<std::uint32_t> m_darkHotList;
    ZeroedBuffer<std::uint32_t> m_darkHotMap;
    ZeroedBuffer<std::uint32_t> m_hpcMapFull;
    ZeroedBuffer<std::uint32_t> m_hpcMapRoi;
    ZeroedBuffer<std::uint32_t> m_hpcListRoi;
    std::atomic<int> m_darkHotCount{0};
    std::atomic<int> m_hpcCountRoi{0};
    std::atomic<bool> m_darkCapturing{false};
    std::atomic<int> m_darkFramesToAverage{1};
    std::atomic<int> m_darkFramesTaken{0};
    std::atomic<int> m_darkMean{0};
    std::atomic<bool> m_hpcEnabled{false};
    std::atomic<bool> m_darkSubtract{false};
    char m_darkBmpPath[256] = {};
    std::atomic<bool> m_hpcJobRunning{false};
    // Held while the dark and hot-pixel buffers and their counts are rebuilt or applied.
    std::mutex m_darkLock;

    // Frame buffers, all at full sensor size (n = maxWidth x maxHeight).
    std::unique_ptr<CFrameRing> m_frameRing;      // two slots of 2n bytes
    ZeroedBuffer<unsigned char> m_usbBuffer[2];   // 2n bytes each
    ZeroedBuffer<unsigned char> m_workFrame;      // 2n
    ZeroedBuffer<unsigned char> m_rgbBuffer;      // 3n
    ZeroedBuffer<unsigned char> m_scratchBuffer;  // 3n / 4
    std::atomic<int> m_droppedFrames{0};

    // Colour (0 red, 1 green, 2 blue) of the 2 x 2 cell positions (first row left, right,
    // second row left, right) per BayerPattern.
    unsigned char m_bayerColorIndex[4][4];
    CAlgorithm m_algorithm;

    // The device, last: it goes before the buffers its transfers fill, and the lock outlives
    // it. Models create the device object on m_driverGuid in their constructor.
    platform::usb::Guid m_driverGuid = platform::usb::kDefaultDriverGroup;
    platform::CriticalSection m_usbLock;
    std::unique_ptr<platform::usb::Device> m_usbDevice;

  private:
    bool ControlTransfer(platform::usb::Direction direction, unsigned char request,
                         unsigned short value, unsigned short index, unsigned char* data,
                         std::size_t length);

    // Held while the gamma tables are rebuilt or applied.
    std::mutex m_gammaLock;
};
