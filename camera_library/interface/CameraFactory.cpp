/*
 * Turns a USB product id into a model object. Registrations made by ScopedCameraModel are searched
 * first, newest first, and otherwise the first built-in row of kRows that lists the id makes the
 * object. The built-in rows also decide which ids share an open ordinal and whether a model is an
 * A/B variant. The registration list is the only mutable state and is guarded by
 * g_registrationLock.
 */
#include "interface/CameraFactory.h"

#include <algorithm>
#include <mutex>
#include <span>

#include "models/s034/CCameraS034MC.h"
#include "models/s035/CCameraS035.h"
#include "models/s071/CCameraS071.h"
#include "models/s120/CCameraS120.h"
#include "models/s130/CCameraS130MM.h"
#include "models/s136/CCameraS136MC.h"
#include "models/s174/CCameraS174.h"
#include "models/s178/CCameraS178.h"
#include "models/s185/CCameraS185.h"
#include "models/s224/CCameraS224.h"

namespace {

using family::ProductName;
using ModelMaker = std::unique_ptr<CCameraBase> (*)();

template <class Model>
std::unique_ptr<CCameraBase> Make() {
    // Every built-in model is constructed with a null argument; a constructor that throws is
    // caught in MakeCameraForProductId.
    return std::make_unique<Model>(nullptr);
}

// One row per model class, in the order of the interface's model table, its product ids taken
// from the model's table. The product ids of a row count as one model for the open ordinal; a
// row of several ids is an A/B-variant model, whose name follows the product it opens.
struct FactoryRow {
    std::span<const ProductName> products;
    const char* modelClass;
    ModelMaker make;
};

template <class Model>
constexpr FactoryRow Built(const char* modelClass) {
    // The span views the model's own product list, so a row's ids change with that model's table.
    return {Model::kTable.products, modelClass, &Make<Model>};
}

// Order matters: RowOf returns the first row that lists an id, so if two rows listed one id, the
// earlier row would make the object and define its group.
constexpr FactoryRow kRows[] = {
    Built<CCameraS030MC>("CCameraS030MC"),     Built<CCameraS034MC>("CCameraS034MC"),
    Built<CCameraS035MM>("CCameraS035MM"),     Built<CCameraS035MC>("CCameraS035MC"),
    Built<CCameraS071MC>("CCameraS071MC"),     Built<CCameraS094MC>("CCameraS094MC"),
    Built<CCameraS120MM>("CCameraS120MM"),     Built<CCameraS120MC>("CCameraS120MC"),
    Built<CCameraS120MM_S>("CCameraS120MM_S"), Built<CCameraS120MC_S>("CCameraS120MC_S"),
    Built<CCameraS128MC>("CCameraS128MC"),     Built<CCameraS130MM>("CCameraS130MM"),
    Built<CCameraS136MC>("CCameraS136MC"),     Built<CCameraS174MC>("CCameraS174MC"),
    Built<CCameraS174MM>("CCameraS174MM"),     Built<CCameraS174MC_C>("CCameraS174MC_C"),
    Built<CCameraS174MM_C>("CCameraS174MM_C"), Built<CCameraS178MC>("CCameraS178MC"),
    Built<CCameraS178MC_C>("CCameraS178MC_C"), Built<CCameraS185MC>("CCameraS185MC"),
    Built<CCameraS185MC_C>("CCameraS185MC_C"), Built<CCameraS224MC>("CCameraS224MC"),
    Built<CCameraS224MC_C>("CCameraS224MC_C"), Built<CCameraS226MC>("CCameraS226MC"),
    Built<CCameraS290MC>("CCameraS290MC"),
};

bool Lists(const FactoryRow& row, std::uint16_t productId) {
    // Product id 0 matches no row, so RowOf(0) is null and id 0 makes no built-in object.
    return productId != 0 &&
           std::any_of(row.products.begin(), row.products.end(),
                       [&](const ProductName& p) { return p.productId == productId; });
}

const FactoryRow* RowOf(std::uint16_t productId) {
    for (const FactoryRow& row : kRows)
        if (Lists(row, productId)) return &row;
    return nullptr;
}

struct Registration {
    std::uint64_t id;
    std::vector<std::uint16_t> productIds;
    CameraMaker make;
    bool abVariant;
};

std::mutex g_registrationLock;
std::vector<Registration> g_registrations;
// Starts at 1 and only grows, so each registration keeps its own id even after others are removed.
std::uint64_t g_nextRegistration = 1;

}  // namespace

MadeCamera MakeCameraForProductId(std::uint16_t productId) {
    CameraMaker registered;
    bool abVariant = false;
    {
        std::lock_guard lock(g_registrationLock);
        // Searched from the back: with two registrations for one id, the later one is used until
        // its ScopedCameraModel is destroyed, and then the earlier one is used again.
        for (auto it = g_registrations.rbegin(); it != g_registrations.rend(); ++it) {
            if (std::find(it->productIds.begin(), it->productIds.end(), productId) !=
                it->productIds.end()) {
                // The maker is copied out so that it runs after the lock is released, and it stays
                // usable if its registration is removed meanwhile.
                registered = it->make;
                abVariant = it->abVariant;
                break;
            }
        }
    }
    try {
        if (registered) return {registered(), abVariant};
        const FactoryRow* row = RowOf(productId);
        if (row == nullptr) return {};
        return {row->make(), row->products.size() > 1};
    } catch (...) {
        // Out of memory for the sensor-size buffers, or a device object that could not be
        // made: no camera object, never an exception into the caller.
    }
    return {};
}

// Only built-in rows form groups, and registrations are not consulted. For a row listing A and B,
// both (A, B) and (B, A) are true; an id in no row groups only with itself.
bool SameModelGroup(std::uint16_t a, std::uint16_t b) {
    if (a == b) return true;
    const FactoryRow* row = RowOf(a);
    return row != nullptr && Lists(*row, b);
}

std::vector<FactoryModel> FactoryModels() {
    std::vector<FactoryModel> models;
    for (const FactoryRow& row : kRows) {
        FactoryModel model{row.modelClass, {}};
        for (const ProductName& p : row.products) model.productIds.push_back(p.productId);
        models.push_back(std::move(model));
    }
    return models;
}

ScopedCameraModel::ScopedCameraModel(std::vector<std::uint16_t> productIds, CameraMaker make,
                                     bool abVariant) {
    std::lock_guard lock(g_registrationLock);
    m_id = g_nextRegistration++;
    g_registrations.push_back({m_id, std::move(productIds), std::move(make), abVariant});
}

ScopedCameraModel::~ScopedCameraModel() {
    std::lock_guard lock(g_registrationLock);
    // Erases by id, so only this registration goes; earlier ones for the same product ids stay and
    // take effect again.
    std::erase_if(g_registrations, [this](const Registration& r) { return r.id == m_id; });
}
