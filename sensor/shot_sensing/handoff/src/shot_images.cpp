#include <cstdio>

#include "handoff/shot_images.h"

void WriteGreyBmp(const unsigned char* frame, int width, int height, const char* path) {
    if (!frame || !path || width <= 0 || height <= 0) return;
    std::FILE* file = std::fopen(path, "wb");
    if (!file) return;
    static constexpr unsigned char kFiller[30] = {};
    const std::size_t quarter = static_cast<std::size_t>(width) * height / 4;
    for (int block = 3; block >= 0; --block) {
        std::fwrite(frame + quarter * block, 1, quarter, file);
        std::fwrite(kFiller, 1, sizeof kFiller, file);
    }
    std::fclose(file);
}
