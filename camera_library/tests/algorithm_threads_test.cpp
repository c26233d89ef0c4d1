// The white balance changing on one thread while another thread demosaics with it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/CAlgorithm.h"

namespace {

// Every frame is balanced wholly by one of the two settings, never by a mix of them.
TEST(CAlgorithmThreads, BalanceChangesBetweenFramesNotWithinOne) {
    CAlgorithm algorithm;
    const int width = 64, height = 32;
    const std::vector<unsigned char> mosaic(width * height, 200);
    std::atomic<bool> stop{false};
    std::thread setter([&] {
        for (int k = 0; !stop; ++k) algorithm.SetRGBWB(k % 2 ? 99 : 50, k % 2 ? 1 : 50);
    });
    std::vector<unsigned char> rgb(width * height * 3), y(width * height);
    int mixed = 0;
    for (int frame = 0; frame < 500; ++frame) {
        algorithm.Bayer2RGB24_RG(mosaic.data(), rgb.data(), width, height);
        const unsigned char blue = rgb[0], red = rgb[2];
        const bool known = (blue == 200 && red == 200) || (blue == 4 && red == 255);
        for (int i = 0; i < width * height; ++i)
            if (!known || rgb[i * 3] != blue || rgb[i * 3 + 2] != red) ++mixed;
        algorithm.Bayer2Y8_RG(mosaic.data(), y.data(), width, height);
        for (unsigned char v : y)
            if (v != y[0]) ++mixed;
    }
    stop = true;
    setter.join();
    EXPECT_EQ(mixed, 0);
}

}  // namespace
