// Each model's settings in its registry key: loaded by the model constructor, saved when
// video capture stops, when a single-exposure camera closes and when the object goes.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <span>
#include <string_view>
#include <type_traits>

#include "core/CCameraBase.h"
#include "platform/registry.h"

namespace {

using platform::registry::Key;
using platform::registry::Status;
using platform::registry::ValueType;

// The stored exposure is capped: a longer one would stall the first frames after an open.
constexpr std::uint32_t kMaxStoredExposureUs = 100000;

// Reads a value of exactly the field's width into a copy of the field, so a shorter stored
// value changes only its own bytes and a longer one (or a missing one) nothing at all.
template <class T>
bool ReadInto(const Key& key, std::wstring_view name, T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    std::byte bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    if (key.Query(name, bytes).status != Status::Ok) return false;
    std::memcpy(&value, bytes, sizeof(T));
    return true;
}

template <class T>
void Read(const Key& key, std::wstring_view name, std::atomic<T>& field) {
    T value = field.load();
    if (ReadInto(key, name, value)) field = value;
}

// Flags are stored as one byte; any nonzero byte is set.
void Read(const Key& key, std::wstring_view name, std::atomic<bool>& field) {
    std::uint8_t value = field ? 1 : 0;
    if (ReadInto(key, name, value)) field = value != 0;
}

template <class T>
void Write(Key& key, std::wstring_view name, ValueType type, const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    key.Set(name, type, std::as_bytes(std::span<const T, 1>(&value, 1)));
}

void WriteDword(Key& key, std::wstring_view name, std::int32_t value) {
    Write(key, name, ValueType::Dword, value);
}

void WriteFlag(Key& key, std::wstring_view name, bool value) {
    const std::uint8_t byte = value ? 1 : 0;
    Write(key, name, ValueType::Binary, byte);
}

// The black-level offsets are one byte of data under the dword type.
void WriteOffset(Key& key, std::wstring_view name, signed char value) {
    Write(key, name, ValueType::Dword, value);
}

}  // namespace

void CCameraBase::LoadSetting(const wchar_t* key) {
    Key handle;
    if (key != nullptr && Key::Open(key, handle) == Status::Ok) {
        std::uint64_t exposure = m_exposureUs;
        std::uint32_t exposureLow = static_cast<std::uint32_t>(exposure);
        if (ReadInto(handle, L"Exposure", exposureLow))
            exposure = (exposure & 0xFFFFFFFF00000000ULL) | exposureLow;
        if (exposure > kMaxStoredExposureUs) exposure = kMaxStoredExposureUs;
        m_exposureUs = exposure;

        Read(handle, L"Gain", m_gain);
        Read(handle, L"Gamma", m_gamma);
        Read(handle, L"Brightness", m_brightness);
        Read(handle, L"Fclk", m_fclk);
        Read(handle, L"FPSPercentageUSB3", m_bandwidthUSB3);
        Read(handle, L"FPSPercentageUSB2", m_bandwidthPerc);
        // Power is stored as whole percent; a missing value means the cooler was off.
        std::int32_t coolPower = 0;
        ReadInto(handle, L"CoolPowerPctg", coolPower);
        m_coolerPowerPerc = static_cast<float>(coolPower);
        Read(handle, L"TargetTemp", m_targetTemp);
        Read(handle, L"OverCLKPerc", m_overclockPerc);
        Read(handle, L"AutoBL", m_autoBL);
        Read(handle, L"OO", m_blOffsetOO);
        Read(handle, L"EE", m_blOffsetEE);
        Read(handle, L"OE", m_blOffsetOE);
        Read(handle, L"EO", m_blOffsetEO);
        Read(handle, L"AutoExpMax", m_autoMaxExpSec);
        Read(handle, L"AutoGainMax", m_autoMaxGain);
        Read(handle, L"DestBrightness", m_autoTargetBrightness);
        Read(handle, L"WB_Red", m_wbRed);
        Read(handle, L"WB_Blue", m_wbBlue);
        // The path is kept terminated whatever the store holds.
        char path[sizeof m_darkBmpPath] = {};
        if (ReadInto(handle, L"BMPPATH", path)) {
            path[sizeof path - 1] = '\0';
            std::lock_guard lock(m_darkLock);
            std::memcpy(m_darkBmpPath, path, sizeof path);
        }
        Read(handle, L"FlipRow", m_flipRow);
        Read(handle, L"FlipColumn", m_flipColumn);
        Read(handle, L"AutoFPS", m_autoBandwidth);
        Read(handle, L"AutoExp", m_autoExp);
        Read(handle, L"AutoGain", m_autoGain);
        Read(handle, L"AutoWB", m_autoWB);
        Read(handle, L"RawOutput", m_rawOutput);
        Read(handle, L"HighSpeed", m_highSpeedMode);
        Read(handle, L"TimeMark", m_timeMark);
        Read(handle, L"HPC", m_hpcEnabled);
        Read(handle, L"HardwareBin", m_hardwareBin);
        Read(handle, L"CutDark", m_darkSubtract);
        handle.Close();
    }
    if (m_darkSubtract) {
        // The stored dark frame covers the whole sensor.
        m_width = m_maxWidth;
        m_height = m_maxHeight;
        m_bin = 1;
        char path[sizeof m_darkBmpPath];
        {
            std::lock_guard lock(m_darkLock);
            std::memcpy(path, m_darkBmpPath, sizeof path);
        }
        path[sizeof path - 1] = '\0';
        LoadBMPFromFile(path);
    }
}

void CCameraBase::SaveSetting(const wchar_t* key) {
    if (key == nullptr) return;
    Key handle;
    if (Key::Open(key, handle) != Status::Ok && Key::Create(key, handle) != Status::Ok) return;
    WriteDword(handle, L"Exposure",
               static_cast<std::int32_t>(static_cast<std::uint32_t>(m_exposureUs.load())));
    WriteDword(handle, L"Gain", m_gain);
    WriteDword(handle, L"Gamma", m_gamma);
    WriteDword(handle, L"Brightness", m_brightness);
    WriteDword(handle, L"Fclk", m_fclk);
    WriteDword(handle, m_isUSB3Host ? L"FPSPercentageUSB3" : L"FPSPercentageUSB2", m_bandwidthPerc);
    WriteDword(handle, L"CoolPowerPctg", static_cast<std::int32_t>(m_coolerPowerPerc.load()));
    WriteDword(handle, L"TargetTemp", m_targetTemp);
    WriteDword(handle, L"OverCLKPerc", m_overclockPerc);
    WriteFlag(handle, L"AutoBL", m_autoBL);
    WriteOffset(handle, L"OO", m_blOffsetOO);
    WriteOffset(handle, L"EE", m_blOffsetEE);
    WriteOffset(handle, L"OE", m_blOffsetOE);
    WriteOffset(handle, L"EO", m_blOffsetEO);
    WriteDword(handle, L"AutoGainMax", m_autoMaxGain);
    WriteDword(handle, L"AutoExpMax", m_autoMaxExpSec);
    WriteDword(handle, L"DestBrightness", m_autoTargetBrightness);
    WriteFlag(handle, L"FlipRow", m_flipRow);
    WriteFlag(handle, L"FlipColumn", m_flipColumn);
    WriteDword(handle, L"WB_Red", m_wbRed);
    WriteDword(handle, L"WB_Blue", m_wbBlue);
    WriteFlag(handle, L"AutoExp", m_autoExp);
    WriteFlag(handle, L"AutoGain", m_autoGain);
    WriteFlag(handle, L"AutoFPS", m_autoBandwidth);
    WriteFlag(handle, L"RawOutput", m_rawOutput);
    WriteFlag(handle, L"HighSpeed", m_highSpeedMode);
    WriteFlag(handle, L"AutoWB", m_autoWB);
    WriteFlag(handle, L"TimeMark", m_timeMark);
    WriteFlag(handle, L"HPC", m_hpcEnabled);
    WriteFlag(handle, L"HardwareBin", m_hardwareBin);
    WriteFlag(handle, L"CutDark", m_darkSubtract);
    char path[sizeof m_darkBmpPath];
    {
        std::lock_guard lock(m_darkLock);
        std::memcpy(path, m_darkBmpPath, sizeof path);
    }
    path[sizeof path - 1] = '\0';
    Write(handle, L"BMPPATH", ValueType::Binary, path);
    handle.Close();
}
