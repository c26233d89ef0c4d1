#include <cstdio>

#include "handoff/shot_images.h"

bool WriteGreyBmp(const unsigned char* frame, int width, int height, const char* path) {
    if (!frame || !path || width <= 0 || height <= 0) return false;
    std::FILE* file = std::fopen(path, "wb");
    if (!file) return false;
    static constexpr unsigned char kFiller[30] = {};
    const std::size_t quarter = static_cast<std::size_t>(width) * height / 4;
    bool whole = true;
    for (int block = 3; block >= 0; --block) {
        whole = std::fwrite(frame + quarter * block, 1, quarter, file) == quarter && whole;
        whole = std::fwrite(kFiller, 1, sizeof kFiller, file) == sizeof kFiller && whole;
    }
    return std::fclose(file) == 0 && whole;
}
