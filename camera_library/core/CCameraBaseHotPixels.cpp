// Hot-pixel maps: found in the dark frame, kept compressed in the camera's SPI flash from
// sector 4 on, cut to the region for the repair in GetImage, and the jobs that build them.
//
// The flash table: "OmkD", its total length (most significant byte first), then (key, value)
// pairs of the nonzero bytes of the sensor's bit map (pixel p in byte p / 8, bit p mod 8), the
// key being the byte's index within its run of 256 with the nibbles exchanged; a (0, 0) pair
// closes each run of 256 bytes but the last.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/CCameraBase.h"
#include "core/DarkRegion.h"
#include "core/FlashAccess.h"
#include "platform/clock.h"

namespace {

constexpr std::uint32_t kTableAddress = 0x40000;
constexpr unsigned int kTableFirstSector = 4;
// Sectors 4 to 6: the identification page lives in sector 7.
constexpr std::size_t kTableMaxBytes = 0x30000;
constexpr std::size_t kSectorBytes = 65536;
constexpr std::size_t kChunkBytes = 2048;
constexpr std::size_t kHeaderBytes = 8;
constexpr unsigned char kMagic[4] = {'O', 'm', 'k', 'D'};

std::uint32_t Be32(const unsigned char* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 |
           std::uint32_t{p[3]};
}

unsigned char SwapNibbles(unsigned char byte) {
    return static_cast<unsigned char>((byte & 0x0F) << 4 | byte >> 4);
}

// Bytes of the sensor's bit map.
std::size_t MapBytes(const CCameraBase& camera) {
    return (static_cast<std::size_t>(camera.m_maxWidth) * camera.m_maxHeight + 7) / 8;
}

// Within the flash's room, and no longer than the map it encodes (only a map with hot pixels
// in most of its bytes would need more).
bool TableFits(std::size_t length, std::size_t mapBytes) {
    return length <= kTableMaxBytes && length <= mapBytes;
}

}  // namespace

void CCameraBase::AdjustHPCTable(std::uint32_t* fullMap, std::uint32_t* roiMap) {
    if (fullMap == nullptr || roiMap == nullptr) return;
    const SensorRegion region = SensorRegion::Of(*this);
    const std::int64_t samples = region.Samples();
    std::lock_guard lock(m_darkLock);
    region.ForEach([&](std::int64_t onSensor, std::int64_t inRegion) {
        roiMap[inRegion] = fullMap[onSensor];
    });
    std::memset(m_hpcListRoi.get(), 0, m_hpcListRoi.size() * sizeof(std::uint32_t));
    int count = 0;
    for (std::int64_t i = 0; i < samples; ++i)
        if (m_hpcMapRoi[i] != 0) m_hpcListRoi[count++] = static_cast<std::uint32_t>(i);
    m_hpcCountRoi = count;
}

std::vector<unsigned char> CCameraBase::Compress(const unsigned char* map, int length) {
    std::vector<unsigned char> table(kMagic, kMagic + 4);
    table.resize(kHeaderBytes);
    for (int i = 0; i < length; ++i) {
        if (map[i] != 0) {
            table.push_back(SwapNibbles(static_cast<unsigned char>(i & 0xFF)));
            table.push_back(map[i]);
        }
        if (i % 256 == 255 && i != length - 1) table.insert(table.end(), {0, 0});
    }
    // The exact length, so that the last pair is never cut off.
    const auto total = static_cast<std::uint32_t>(table.size());
    for (int i = 0; i < 4; ++i) table[4 + i] = static_cast<unsigned char>(total >> (24 - 8 * i));
    return table;
}

std::optional<std::vector<unsigned char>> CCameraBase::Uncompress(const unsigned char* table,
                                                                  int length) {
    if (table == nullptr || length < static_cast<int>(kHeaderBytes) ||
        std::memcmp(table, kMagic, 4) != 0)
        return std::nullopt;
    const std::size_t total = Be32(table + 4);
    if (total < kHeaderBytes || total > static_cast<std::size_t>(length)) return std::nullopt;
    const std::size_t mapBytes = MapBytes(*this);
    std::vector<unsigned char> map(mapBytes, 0);
    std::size_t base = 0;
    // Whole pairs only, within the table's own length.
    for (std::size_t at = kHeaderBytes; at + 2 <= total; at += 2) {
        const unsigned char key = table[at];
        const unsigned char value = table[at + 1];
        if (key == 0 && value == 0) {
            base += 256;
            continue;
        }
        const std::size_t index = base + SwapNibbles(key);
        if (index >= mapBytes) return std::nullopt;
        map[index] = value;
    }
    return map;
}

bool CCameraBase::SaveHPCTable() {
    // The flash cannot be reached while the bus streams.
    if (m_isCapturing) return false;
    const std::size_t n = static_cast<std::size_t>(m_maxWidth) * m_maxHeight;
    const std::size_t mapBytes = MapBytes(*this);
    std::vector<unsigned char> map(mapBytes, 0);
    {
        std::lock_guard lock(m_darkLock);
        const int mean = m_darkMean;
        for (std::size_t p = 0; p < n; ++p) {
            const bool hot = IsHotDarkPixel(m_darkFull[p], mean);
            m_hpcMapFull[p] = hot ? 1 : 0;
            if (hot) map[p / 8] |= static_cast<unsigned char>(1u << (p % 8));
        }
    }
    const std::vector<unsigned char> table = Compress(map.data(), static_cast<int>(mapBytes));
    // A table that does not fit is refused whole: a cut one would lose hot pixels unseen.
    if (!TableFits(table.size(), mapBytes)) return false;

    flash_access::GpifOff gpif(*this);
    const std::size_t sectors = (table.size() + kSectorBytes - 1) / kSectorBytes;
    for (std::size_t s = 0; s < sectors; ++s)
        if (EraseSectorOfSPIFlash(kTableFirstSector + static_cast<unsigned int>(s),
                                  flash_access::kErase) != FX3_DOWNLOAD_OK)
            return false;
    for (std::size_t at = 0; at < table.size(); at += kChunkBytes) {
        const std::size_t length = std::min(kChunkBytes, table.size() - at);
        if (!flash_access::WriteVerified(*this, table.data() + at, length,
                                         kTableAddress + static_cast<std::uint32_t>(at)))
            return false;
    }
    return true;
}

bool CCameraBase::LoadHPCTable() {
    if (m_isCapturing) return false;
    const std::size_t mapBytes = MapBytes(*this);
    flash_access::GpifOff gpif(*this);
    std::vector<unsigned char> table(kChunkBytes, 0);
    if (!flash_access::Read(*this, table.data(), kChunkBytes, kTableAddress)) return false;
    if (std::memcmp(table.data(), kMagic, 4) != 0) return false;
    const std::size_t total = Be32(table.data() + 4);
    if (total < kHeaderBytes || !TableFits(total, mapBytes)) return false;
    table.resize(std::max(total, kChunkBytes), 0);
    for (std::size_t at = kChunkBytes; at < total; at += kChunkBytes) {
        // The last chunk is read in whole flash pages of 256 bytes.
        const std::size_t rest = std::min(kChunkBytes, (total - at + 255) / 256 * 256);
        table.resize(std::max(table.size(), at + rest), 0);
        if (!flash_access::Read(*this, table.data() + at, rest,
                                kTableAddress + static_cast<std::uint32_t>(at)))
            return false;
    }
    const auto map = Uncompress(table.data(), static_cast<int>(table.size()));
    if (!map) return false;
    const std::size_t n = static_cast<std::size_t>(m_maxWidth) * m_maxHeight;
    {
        std::lock_guard lock(m_darkLock);
        for (std::size_t p = 0; p < n; ++p) m_hpcMapFull[p] = ((*map)[p / 8] >> (p % 8)) & 1;
    }
    AdjustHPCTable(m_hpcMapFull, m_hpcMapRoi);
    return true;
}

bool CCameraBase::SetHPCStates(bool on) {
    m_hpcEnabled = on;
    if (!on) {
        std::lock_guard lock(m_darkLock);
        std::memset(m_hpcMapFull.get(), 0, m_hpcMapFull.size() * sizeof(std::uint32_t));
        std::memset(m_hpcMapRoi.get(), 0, m_hpcMapRoi.size() * sizeof(std::uint32_t));
        std::memset(m_hpcListRoi.get(), 0, m_hpcListRoi.size() * sizeof(std::uint32_t));
        m_hpcCountRoi = 0;
        return false;
    }
    if (LoadHPCTable()) return true;
    m_hpcEnabled = false;
    return false;
}

bool CCameraBase::ChangeHPCStatus(HPCStatus status, std::uint32_t* count) {
    switch (status) {
        case HPC_CANCEL:
            m_hpcJobRunning = false;
            return false;
        case HPC_ENABLE:
            m_hpcEnabled = true;
            if (LoadHPCTable()) {
                if (count != nullptr) *count = static_cast<std::uint32_t>(m_hpcCountRoi.load());
                return true;
            }
            m_hpcEnabled = false;
            return false;
        case HPC_DISABLE:
            SetHPCStates(false);
            return false;
        case HPC_QUERY:
            if (m_hpcEnabled && count != nullptr)
                *count = static_cast<std::uint32_t>(m_hpcCountRoi.load());
            return m_hpcEnabled;
    }
    return false;
}

bool CCameraBase::ManualHPC(bool save, int* count) {
    if (save) return SaveHPCTable();
    m_hpcJobRunning = true;
    GettingDark(true, m_exposureUs);
    while (m_darkCapturing && m_hpcJobRunning) platform::clock::Sleep(2);
    const bool cancelled = !m_hpcJobRunning;
    m_hpcJobRunning = false;
    if (cancelled) {
        // A cancelled job leaves the dark frame as it was.
        m_darkCapturing = false;
        return false;
    }
    if (count != nullptr) *count = m_darkHotCount;
    return true;
}
