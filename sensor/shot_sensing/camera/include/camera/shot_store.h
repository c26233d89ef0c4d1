#pragma once
// What a shot's folder keeps in memory until the shot has been handed over: its log lines and
// its image dumps. One per camera object, its storage made at the camera's first shot and
// reused, so that a shot copies its dumps into frames it already has. The capture thread's
// alone; the hand-off stage's shot folder fills it and writes it out.
#include <array>
#include <cstddef>
#include <memory>
#include <string>

#include "common/sensor_records.h"

struct ShotStore {
    // The most a shot dumps: 4 frames before the trigger, 3 images for each frame searched of
    // the longest burst (42, the bunker's), the hand's and 2 of the club path. A putt dumps
    // about 95, a drive about 22. Any more would be written at once.
    static constexpr int kImages = 4 + 3 * 42 + 3;
    static constexpr std::size_t kNameSize = 64;
    static constexpr std::size_t kLogBytes = 64 * 1024;

    struct Image {
        char name[kNameSize];
        int width;
        int height;
    };
    // The part of a frame slot that may hold pixels other than 0, as a width x height image.
    struct Written {
        int width = 0, height = 0;
        CRectT rect;
    };

    // Makes the storage for frames of frameBytes, zeroed, its pages touched now so that no
    // shot waits for them. False, and nothing kept, without the memory.
    bool Make(std::size_t bytesPerFrame);
    // Copies the image into slot `slot`, given that it is 0 outside `nonzero`: that part
    // alone, after clearing what an earlier image left outside it.
    void Copy(int slot, const unsigned char* frame, int width, int height, const CRectT& nonzero);

    bool inUse = false;  // a shot folder keeps its files here now
    std::string log;
    std::unique_ptr<unsigned char[]> pixels;  // kImages frames of frameBytes
    std::size_t frameBytes = 0;
    std::array<Image, kImages> images;
    std::array<Written, kImages> written;
    int count = 0;
};
