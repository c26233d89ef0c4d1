#pragma once
// A per-model setting as a camera's settings store would hold it: a dword under the model's
// key, in the store the test points OCELLAN_REGISTRY_DIR at.
#include <gtest/gtest.h>

#include <cstdint>
#include <span>

#include "platform/registry.h"

inline void StoreDword(const wchar_t* key, const wchar_t* name, std::int32_t value) {
    platform::registry::Key handle;
    ASSERT_EQ(platform::registry::Key::Create(key, handle), platform::registry::Status::Ok);
    handle.Set(name, platform::registry::ValueType::Dword,
               std::as_bytes(std::span<const std::int32_t, 1>(&value, 1)));
}
