#include "interface/CameraFactory.h"

#include <algorithm>
#include <array>
#include <mutex>

#include "models/s136/CCameraS136MC.h"

namespace {

using ModelMaker = std::unique_ptr<CCameraBase> (*)();

template <class Model>
std::unique_ptr<CCameraBase> Make() {
    return std::make_unique<Model>(nullptr);
}

// One row per model class. A row whose class is not built yet has no maker, and its product
// ids make no object.
struct FactoryRow {
    std::array<std::uint16_t, 3> productIds;  // unused entries are 0
    const char* modelClass;
    ModelMaker make;
    bool abVariant;
};

constexpr FactoryRow kRows[] = {
    {{0x030A}, "CCameraS030MC", nullptr, false},
    {{0x034A, 0x034B, 0x034C}, "CCameraS034MC", nullptr, true},
    {{0x035A, 0x035C, 0x035D}, "CCameraS035MM", nullptr, true},
    {{0x035B, 0x035E, 0x035F}, "CCameraS035MC", nullptr, true},
    {{0x071A}, "CCameraS071MC", nullptr, false},
    {{0x094A}, "CCameraS094MC", nullptr, false},
    {{0x120A}, "CCameraS120MM", nullptr, false},
    {{0x120B}, "CCameraS120MC", nullptr, false},
    {{0x120D}, "CCameraS120MM_S", nullptr, false},
    {{0x120E}, "CCameraS120MC_S", nullptr, false},
    {{0x128A}, "CCameraS128MC", nullptr, false},
    {{0x130A}, "CCameraS130MM", nullptr, false},
    {{0x136A, 0x136C, 0x136D}, "CCameraS136MC", &Make<CCameraS136MC>, true},
    {{0x174A}, "CCameraS174MC", nullptr, false},
    {{0x174B, 0x174E, 0x174F}, "CCameraS174MM", nullptr, true},
    {{0x174C}, "CCameraS174MC_C", nullptr, false},
    {{0x174D}, "CCameraS174MM_C", nullptr, false},
    {{0x178A}, "CCameraS178MC", nullptr, false},
    {{0x178B}, "CCameraS178MC_C", nullptr, false},
    {{0x185A}, "CCameraS185MC", nullptr, false},
    {{0x185B}, "CCameraS185MC_C", nullptr, false},
    {{0x224A}, "CCameraS224MC", nullptr, false},
    {{0x224B}, "CCameraS224MC_C", nullptr, false},
    {{0x226A}, "CCameraS226MC", nullptr, false},
    {{0x290A}, "CCameraS290MC", nullptr, false},
};

// Product ids that count as one model for the open ordinal; every other id is its own.
constexpr std::array<std::uint16_t, 3> kModelGroups[] = {
    {0x034A, 0x034B, 0x034C}, {0x136A, 0x136C, 0x136D}, {0x035A, 0x035C, 0x035D},
    {0x035B, 0x035E, 0x035F}, {0x174B, 0x174E, 0x174F},
};

bool Lists(const std::array<std::uint16_t, 3>& ids, std::uint16_t productId) {
    return productId != 0 && std::find(ids.begin(), ids.end(), productId) != ids.end();
}

struct Registration {
    std::uint64_t id;
    std::vector<std::uint16_t> productIds;
    CameraMaker make;
    bool abVariant;
};

std::mutex g_registrationLock;
std::vector<Registration> g_registrations;
std::uint64_t g_nextRegistration = 1;

}  // namespace

MadeCamera MakeCameraForProductId(std::uint16_t productId) {
    CameraMaker registered;
    bool abVariant = false;
    {
        std::lock_guard lock(g_registrationLock);
        for (auto it = g_registrations.rbegin(); it != g_registrations.rend(); ++it) {
            if (std::find(it->productIds.begin(), it->productIds.end(), productId) !=
                it->productIds.end()) {
                registered = it->make;
                abVariant = it->abVariant;
                break;
            }
        }
    }
    try {
        if (registered) return {registered(), abVariant};
        for (const FactoryRow& row : kRows) {
            if (!Lists(row.productIds, productId)) continue;
            if (row.make == nullptr) return {};
            return {row.make(), row.abVariant};
        }
    } catch (...) {
        // Out of memory for the sensor-size buffers, or a device object that could not be
        // made: no camera object, never an exception into the caller.
    }
    return {};
}

bool SameModelGroup(std::uint16_t a, std::uint16_t b) {
    if (a == b) return true;
    for (const auto& group : kModelGroups)
        if (Lists(group, a) && Lists(group, b)) return true;
    return false;
}

ScopedCameraModel::ScopedCameraModel(std::vector<std::uint16_t> productIds, CameraMaker make,
                                     bool abVariant) {
    std::lock_guard lock(g_registrationLock);
    m_id = g_nextRegistration++;
    g_registrations.push_back({m_id, std::move(productIds), std::move(make), abVariant});
}

ScopedCameraModel::~ScopedCameraModel() {
    std::lock_guard lock(g_registrationLock);
    std::erase_if(g_registrations, [this](const Registration& r) { return r.id == m_id; });
}
