// Every model whose frames begin with a sync word, through the C interface on the simulated
// bus, at windows one to eight columns wide, of its fewest rows and of 512 (or the sensor's
// height), in each of its image types: a window it takes delivers frames that are all
// picture (the grey card's one level, no sync word left where the marks were), and a window
// whose frame could not be repaired or streamed is refused when it is set, so no capture
// starts that delivers nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ocellan/Ocellan.h"
#include "support/library_reset.h"
#include "support/model_on_bus.h"
#include "support/plug_camera.h"

namespace {

struct SyncWordModel {
    std::uint16_t productId;
    // The region rule's alignment: the width's and height's steps, and the number of pixels
    // a window must be a multiple of (0: none).
    int widthStep, heightStep, pixelBlock;
};

constexpr SyncWordModel kModels[] = {
    {0x030A, 1, 1, 0},     // S030MC
    {0x035A, 1, 1, 0},     // S035MM
    {0x035B, 1, 1, 0},     // S035MC
    {0x130A, 1, 1, 0},     // S130MM
    {0x034B, 1, 1, 1024},  // S034MC
    {0x120B, 1, 1, 1024},  // S120MC
    {0x120A, 1, 1, 1024},  // S120MM
    {0x120E, 4, 2, 0},     // S120MC-S
    {0x120D, 4, 2, 0},     // S120MM-S
};
constexpr int kWidths[] = {1, 2, 3, 4, 6, 8};
// Or the sensor's height, where it has fewer rows.
constexpr int kTallRows = 512;

bool Aligned(const SyncWordModel& m, int width, int height) {
    return width % m.widthStep == 0 && height % m.heightStep == 0 &&
           (m.pixelBlock == 0 || width * height % m.pixelBlock == 0);
}

// The fewest rows the model's alignment takes at that width (0: none up to the tall rows).
int FewestRows(const SyncWordModel& m, int width, int tallRows) {
    for (int height = 1; height <= tallRows; ++height)
        if (Aligned(m, width, height)) return height;
    return 0;
}

// The sync words' bytes in either order of a 16-bit sample.
bool HoldsSyncWord(const std::vector<unsigned char>& frame) {
    constexpr std::array<std::array<unsigned char, 4>, 4> kWords{{{0x11, 0xAA, 0x00, 0xBB},
                                                                  {0xAA, 0x11, 0xBB, 0x00},
                                                                  {0xBB, 0x00, 0xAA, 0x11},
                                                                  {0x00, 0xBB, 0x11, 0xAA}}};
    for (const auto& word : kWords)
        if (std::search(frame.begin(), frame.end(), word.begin(), word.end()) != frame.end())
            return true;
    return false;
}

// Every sample (of `sampleBytes` bytes) the same as the last one.
bool OneLevel(const std::vector<unsigned char>& frame, int sampleBytes) {
    const unsigned char* last = frame.data() + frame.size() - sampleBytes;
    for (std::size_t i = 0; i + sampleBytes <= frame.size(); i += sampleBytes)
        if (std::memcmp(frame.data() + i, last, static_cast<std::size_t>(sampleBytes)) != 0)
            return false;
    return true;
}

std::vector<int> Formats(const _Duvix_CAMERA_INFO& info) {
    std::vector<int> formats;
    for (int type : info.SupportedImageTypes) {
        if (type == IMG_END) break;
        formats.push_back(type);
    }
    return formats;
}

int BytesPerPixel(int format) {
    return format == IMG_RGB24 ? 3 : format == IMG_RAW16 ? 2 : 1;
}

using NarrowWindows = ModelOnBusTest<simulator::usb::SimDevice>;

TEST_F(NarrowWindows, AreRepairedOrRefusedWhenSet) {
    for (const SyncWordModel& model : kModels) {
        SCOPED_TRACE(testing::Message() << std::hex << model.productId);
        ResetLibraryAndBus();
        ASSERT_NE(PlugCameraOf(model.productId), nullptr);
        ASSERT_EQ(DuvixGetNumOfConnectedCameras(), 1);
        _Duvix_CAMERA_INFO info{};
        ASSERT_EQ(DuvixGetCameraProperty(&info, 0), Duvix_OK);
        ASSERT_EQ(DuvixOpenCamera(0), Duvix_OK);
        ASSERT_EQ(DuvixSetControlValue(0, Duvix_EXPOSURE, 1000, Duvix_FALSE), Duvix_OK);
        const int tallRows = std::min(kTallRows, static_cast<int>(info.MaxHeight));
        int delivered = 0;
        for (int format : Formats(info)) {
            const int sampleBytes = BytesPerPixel(format);
            for (int width : kWidths) {
                for (int height : {FewestRows(model, width, tallRows), tallRows}) {
                    if (height == 0) continue;
                    SCOPED_TRACE(testing::Message()
                                 << std::dec << width << "x" << height << " format " << format);
                    const bool taken = DuvixSetROIFormat(0, width, height, 1, format) == Duvix_OK;
                    // Tall windows have bytes enough: only the alignment refuses them.
                    if (height == tallRows) {
                        EXPECT_EQ(taken, Aligned(model, width, height));
                    }
                    if (!taken) continue;
                    ASSERT_EQ(DuvixStartVideoCapture(0), Duvix_OK);
                    std::vector<unsigned char> frame(static_cast<std::size_t>(width) * height *
                                                     sampleBytes);
                    for (int i = 0; i < 2; ++i) {
                        SCOPED_TRACE(testing::Message() << "frame " << i);
                        ASSERT_EQ(DuvixGetVideoData(0, frame.data(), static_cast<int>(frame.size()),
                                                    10000),
                                  Duvix_OK);
                        EXPECT_FALSE(HoldsSyncWord(frame));
                        EXPECT_TRUE(OneLevel(frame, sampleBytes));
                    }
                    ASSERT_EQ(DuvixStopVideoCapture(0), Duvix_OK);
                    ++delivered;
                }
            }
        }
        EXPECT_GT(delivered, 0);
        ASSERT_EQ(DuvixCloseCamera(0), Duvix_OK);
    }
}

}  // namespace
