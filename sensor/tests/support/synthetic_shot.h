#pragma once
// Synthetic frames of a shot for the analysis tests: a dark mat, a white ball (a disc 20
// pixels across) and bright shapes for the club, in the camera's 320 x 320 region; a burst
// source that plays them; an output that keeps what the analysis wrote.
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "analysis/shot_analysis.h"

namespace synthetic {

constexpr int kW = 320;
constexpr int kH = 320;
constexpr unsigned char kMat = 40;
constexpr unsigned char kBall = 230;
constexpr unsigned char kClub = 200;
constexpr int kBallSize = 20;

struct Frame {
    std::vector<unsigned char> pixels = std::vector<unsigned char>(kW * kH, kMat);

    void Set(int x, int y, unsigned char value) {
        if (x >= 0 && x < kW && y >= 0 && y < kH) pixels[y * kW + x] = value;
    }
    // The ball with its bounding box's top-left corner at (x, y).
    Frame& Ball(int x, int y) {
        const double c = (kBallSize - 1) / 2.0;
        for (int dy = 0; dy < kBallSize; ++dy)
            for (int dx = 0; dx < kBallSize; ++dx)
                if ((dx - c) * (dx - c) + (dy - c) * (dy - c) <=
                    (kBallSize / 2.0) * (kBallSize / 2.0))
                    Set(x + dx, y + dy, kBall);
        return *this;
    }
    Frame& Rect(const CRectT& r, unsigned char value = kClub) {
        for (int y = r.m_y; y < r.m_y + r.m_height; ++y)
            for (int x = r.m_x; x < r.m_x + r.m_width; ++x) Set(x, y, value);
        return *this;
    }
    // A club shaft: a line `thickness` wide from (x, y) up and to the left (dx = -1 a row) or
    // to the right (dx = 1) for `rows` rows.
    Frame& Shaft(int x, int y, int rows, int dx, int thickness = 8) {
        for (int k = 0; k < rows; ++k)
            for (int t = 0; t < thickness; ++t) Set(x + dx * k + t, y - k, kClub);
        return *this;
    }
};

// Plays recorded camera frames: every read takes the next one (the last one again when they
// run out) or fails from a chosen read on.
class RecordedBurst final : public BurstSource {
  public:
    explicit RecordedBurst(std::vector<Frame> frames) : m_frames(std::move(frames)) {}

    bool Read(unsigned char* buffer) override {
        ++m_reads;
        if (m_failFrom > 0 && m_reads >= m_failFrom) return false;
        if (m_frames.empty()) return true;
        const Frame& frame = m_frames[std::min<std::size_t>(m_next++, m_frames.size() - 1)];
        std::memcpy(buffer, frame.pixels.data(), frame.pixels.size());
        return true;
    }
    void WaitOneFrame(unsigned char*) override {
        ++m_waits;
        if (onWait) onWait(m_waits);
    }

    int Reads() const { return m_reads; }
    int Waits() const { return m_waits; }
    void FailFromRead(int read) { m_failFrom = read; }
    std::function<void(int wait)> onWait;

  private:
    std::vector<Frame> m_frames;
    std::size_t m_next = 0;
    int m_reads = 0;
    int m_waits = 0;
    int m_failFrom = 0;
};

// Keeps the lines and the names of what the analysis wrote.
class RecordedOutput final : public ShotOutput {
  public:
    explicit RecordedOutput(const RecordedBurst* source = nullptr) : m_source(source) {}

    void Open() override {
        ++opens;
        readsAtOpen = m_source ? m_source->Reads() : -1;
    }
    void Line(const char* line) override { lines.emplace_back(line); }
    void Image(const unsigned char*, int, int, const char* fileName) override {
        images.emplace_back(fileName);
    }
    void ShotIni() override { ++shotInis; }
    void Move(const char* suffix) override { moves.emplace_back(suffix); }

    bool HasLine(const std::string& fragment) const {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.find(fragment) != std::string::npos;
        });
    }
    bool HasImage(const std::string& name) const {
        return std::find(images.begin(), images.end(), name) != images.end();
    }

    std::vector<std::string> lines;
    std::vector<std::string> images;
    std::vector<std::string> moves;
    int opens = 0;
    int readsAtOpen = -1;
    int shotInis = 0;

  private:
    const RecordedBurst* m_source;
};

}  // namespace synthetic
