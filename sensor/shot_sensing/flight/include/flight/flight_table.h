#pragma once
// The ball-flight table: precomputed flight curves, one per launch speed and elevation,
// loaded once from "data.bi" when the program starts and kept until it ends.
//
// The lookup finds a curve by slot, not by search: the stored records must form 20 rows
// of 31, row r at 10 (r + 1) mph and column c at 2 c degrees, slot 31 r + c.
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

// One curve of the table.
struct CTrajRecord {
    struct Point {
        float height;    // first value of a pair in the file
        float distance;  // second value
    };

    std::int32_t m_count = 0;  // number of points
    float m_carry = 0;
    float m_reserved1 = 0;  // kept from the file, not used
    float m_ElevationDeg = 0;
    float m_speed = 0;  // mph
    float m_reserved2 = 1.0f;
    // Share of m_carry that the last shot looked up here reaches. Written by every lookup
    // that returns this record, from the capture thread; nothing applies it to the points.
    std::atomic<float> m_carryScale{1.0f};
    std::vector<Point> m_points;  // m_count pairs, in file order
};

class cTrajectory {
  public:
    static constexpr int kSlots = 620;
    static constexpr int kColumns = 31;
    // A flight takes at most this many points of its curve.
    static constexpr int kMaxUsedPoints = 1500;

    cTrajectory() = default;
    ~cTrajectory() { FreeTable(); }
    cTrajectory(const cTrajectory&) = delete;
    cTrajectory& operator=(const cTrajectory&) = delete;

    // Replaces the table with the records of `file`. A missing or unreadable file leaves
    // the table empty; a record cut off by the end of the file is dropped, and so is one
    // whose count claims more points than the file still holds. A table with any value of a
    // stored record that is not a finite number is refused whole: the table is left empty.
    // Reports on the debug output either way.
    void LoadTable(const std::filesystem::path& file = "data.bi");

    // Frees every record and empties the slots, so no lookup can reach a freed record.
    void FreeTable();

    // The curve for a shot of `speed` m/s at `angle` degrees of elevation, or null when
    // the table has no curve for it (slots missing, elevations that do not bracket the
    // angle, a speed or angle that is not a number). The record stays the table's.
    CTrajRecord* GetOne(float speed, float angle);

    int Count() const { return m_count; }
    const CTrajRecord* Slot(int index) const {
        return index >= 0 && index < kSlots ? m_slots[static_cast<std::size_t>(index)].get()
                                            : nullptr;
    }

  private:
    std::array<std::unique_ptr<CTrajRecord>, kSlots> m_slots;
    std::int32_t m_count = 0;
};

// The program's one table, loaded by main before anything else runs.
extern cTrajectory g_cTrajectory;
