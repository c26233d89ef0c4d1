#pragma once
// The model factory: which model class makes the camera object of a USB product id, and
// which product ids count as one model when cameras of a model are numbered for opening.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/CCameraBase.h"

using CameraMaker = std::function<std::unique_ptr<CCameraBase>()>;

struct MadeCamera {
    std::unique_ptr<CCameraBase> camera;  // none: no model takes the product id
    // An A/B-variant model: its name is known only after its OpenCamera.
    bool abVariant = false;
};

// Makes the model object of a product id (of vendor 0x03C3). A model constructor that cannot
// get its memory (or fails otherwise) makes no object, as a product id without a model does.
MadeCamera MakeCameraForProductId(std::uint16_t productId);

// Whether two product ids belong to one model for the open ordinal: the same id, or two ids
// of one row.
bool SameModelGroup(std::uint16_t a, std::uint16_t b);

// The factory's rows as they stand, for tests and diagnostics.
struct FactoryModel {
    const char* modelClass;
    std::vector<std::uint16_t> productIds;
};
std::vector<FactoryModel> FactoryModels();

// For tests: a model made for the given product ids in place of the built-in row, for the
// registration's lifetime (the latest registration of a product id wins).
class ScopedCameraModel {
  public:
    ScopedCameraModel(std::vector<std::uint16_t> productIds, CameraMaker make, bool abVariant);
    ~ScopedCameraModel();
    ScopedCameraModel(const ScopedCameraModel&) = delete;
    ScopedCameraModel& operator=(const ScopedCameraModel&) = delete;

  private:
    std::uint64_t m_id;
};
