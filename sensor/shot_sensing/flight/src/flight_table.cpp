#include "flight/flight_table.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <span>
#include <string>
#include <system_error>

#include "platform/debug_log.h"
#include "platform/file_replace.h"

namespace dl = platform::debug_log;

cTrajectory g_cTrajectory;

namespace {

// Every item of the file is 4 bytes, little-endian.
class TableReader {
  public:
    explicit TableReader(std::span<const std::byte> bytes) : m_bytes(bytes) {}

    std::size_t Position() const { return m_position; }
    std::size_t Remaining() const { return m_bytes.size() - m_position; }

    // Callers check Remaining() first.
    std::uint32_t U32() {
        const std::byte* p = m_bytes.data() + m_position;
        m_position += 4;
        auto at = [p](int k) { return std::to_integer<std::uint32_t>(p[k]) << (8 * k); };
        return at(0) | at(1) | at(2) | at(3);
    }
    std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
    float F32() { return std::bit_cast<float>(U32()); }
    void Skip(std::size_t bytes) { m_position += std::min(bytes, Remaining()); }

  private:
    std::span<const std::byte> m_bytes;
    std::size_t m_position = 0;
};

constexpr std::size_t kItem = 4;
constexpr std::size_t kRecordFields = 6 * kItem;  // lead value, count .. speed
constexpr std::size_t kPointBytes = 2 * kItem;
// The largest table there is use for: every slot filled with a curve of as many points as a
// flight takes, each with its fields and two trailing values, after the header. Anything
// larger (or a device that never ends) is no table.
constexpr std::size_t kMaxTableBytes =
    kItem +
    cTrajectory::kSlots * (kRecordFields + cTrajectory::kMaxUsedPoints * kPointBytes + 2 * kItem);

// The values a flight is made of: the record's carry, elevation and speed, and its points.
bool AllFinite(const CTrajRecord& record) {
    if (!std::isfinite(record.m_carry) || !std::isfinite(record.m_ElevationDeg) ||
        !std::isfinite(record.m_speed))
        return false;
    return std::all_of(record.m_points.begin(), record.m_points.end(),
                       [](const CTrajRecord::Point& p) {
                           return std::isfinite(p.height) && std::isfinite(p.distance);
                       });
}

}  // namespace

void cTrajectory::LoadTable(const std::filesystem::path& file) {
    FreeTable();
    // A regular file only, within the cap: a FIFO or a device under the name must neither
    // stall the start nor fill the memory.
    std::string bytes;
    std::error_code error;
    if (!platform::ReadWholeFile(file, bytes, error, kMaxTableBytes)) {
        dl::Printf("-> cTrajectory::LoadTable : cannot read %s (%s), no ball flights <-\n",
                   file.c_str(), error.message().c_str());
        return;
    }

    TableReader in(std::as_bytes(std::span(bytes)));
    if (in.Remaining() >= kItem) in.U32();  // header value, not used
    int stored = 0;
    while (stored < kSlots && in.Remaining() > 0) {
        std::size_t start = in.Position();
        if (in.Remaining() < kRecordFields) {
            dl::Printf("-> cTrajectory::LoadTable : record at byte %zu cut off, dropped <-\n",
                       start);
            break;
        }
        in.U32();  // lead value, not used
        auto record = std::make_unique<CTrajRecord>();
        record->m_count = in.I32();
        record->m_carry = in.F32();
        record->m_reserved1 = in.F32();
        record->m_ElevationDeg = in.F32();
        record->m_speed = in.F32();
        if (record->m_count < 1) continue;  // not stored: the next record follows its fields
        // The count comes from the file: never trust it beyond the bytes that are left.
        if (static_cast<std::size_t>(record->m_count) > in.Remaining() / kPointBytes) {
            dl::Printf(
                "-> cTrajectory::LoadTable : record at byte %zu claims %d points, "
                "the file holds fewer; dropped <-\n",
                start, record->m_count);
            break;
        }
        record->m_points.resize(static_cast<std::size_t>(record->m_count));
        for (CTrajRecord::Point& p : record->m_points) {
            p.height = in.F32();
            p.distance = in.F32();
        }
        in.Skip(2 * kItem);  // two trailing values, not used
        if (!AllFinite(*record)) {
            // Every flight taken from it would carry NaN or infinite points to the client, and
            // which curves a lookup mixes is not known here: the table is not used at all.
            dl::Printf(
                "-> cTrajectory::LoadTable : record at byte %zu holds a value that is not a "
                "finite number, %s refused, no ball flights <-\n",
                start, file.c_str());
            FreeTable();
            return;
        }
        m_slots[static_cast<std::size_t>(stored++)] = std::move(record);
    }
    m_count = stored;
    dl::Printf("-> cTrajectory::LoadTable : %d flight curves from %s <-\n", m_count, file.c_str());
}

void cTrajectory::FreeTable() {
    for (auto& slot : m_slots) slot.reset();
    m_count = 0;
}

CTrajRecord* cTrajectory::GetOne(float speed, float angle) {
    float mph = speed * 2.23f;
    dl::Printf("cTrajectory::GetOne :: 속도  mi/h : %f", mph);
    if (std::isnan(mph) || std::isnan(angle)) return nullptr;
    if (mph >= 200) mph = 199.9f;
    if (mph < 10) mph = 10;
    if (angle >= 60) angle = 59.9f;
    if (angle < 0) angle = 0;

    int f = std::max(static_cast<int>(mph / 10 - 1), 1);
    int g = static_cast<int>(angle * 0.5f);
    int i = kColumns * f + g;
    dl::Printf("cTrajectory::GetOne :: 속도 : %f, %f : %d, %d", mph, angle, f, g);

    // A short table must not be read past its end: every slot used has to hold a record.
    // The clamps keep i + 32 within the slots (at most 18 x 31 + 29 + 32 = 619).
    const CTrajRecord* p0 = Slot(i);
    const CTrajRecord* p1 = Slot(i + 1);
    const CTrajRecord* p31 = Slot(i + kColumns);
    CTrajRecord* p32 = m_slots[static_cast<std::size_t>(i + kColumns + 1)].get();
    if (!p0 || !p1 || !p31 || !p32) return nullptr;
    if (angle < p0->m_ElevationDeg || angle >= p1->m_ElevationDeg) return nullptr;

    // The share of the next row's carry that this speed reaches, between the two rows.
    float l = p1->m_carry / p32->m_carry;
    float rate3 = 1 - l;
    float rate2 = (mph - p1->m_speed) / 10;
    dl::Printf(" rate3 : %f, rate2: %f ", rate3, rate2);
    rate3 = rate3 * rate2;
    float rate1 = l + rate3;
    dl::Printf("____ rate3 : %f, rate1: %f ", rate3, rate1);
    dl::Printf("]]____ rate3 : %f, rate2: %f ", rate3, rate2);
    dl::Printf("pts1->m_ElevationDeg :: %f, %f, %f, %f, ", p0->m_ElevationDeg, p1->m_ElevationDeg,
               p31->m_ElevationDeg, p32->m_ElevationDeg);
    dl::Printf("pts1->m_speed :: %f, %f, %f, %f, ", p0->m_speed, p1->m_speed, p31->m_speed,
               p32->m_speed);
    dl::Printf("pts1->m_carry :: %f, %f, %f, %f, ", p0->m_carry, p1->m_carry, p31->m_carry,
               p32->m_carry);
    dl::Printf("cTrajectory::GetOne :: carry : %f, rate1 : %f", rate1 * p32->m_carry, rate1);
    if (rate1 < 0) rate1 = -rate1;
    p32->m_carryScale.store(std::min(rate1, 1.0f), std::memory_order_relaxed);
    return p32;
}
