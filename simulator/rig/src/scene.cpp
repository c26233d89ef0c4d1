#include "simulator/rig/scene.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>

#include "simulator/rig/palette.h"
#include "simulator/rig/truth_log.h"
#include "simulator/usb/bus.h"

namespace simulator::rig {

using simulator::usb::SensorExposure;
using simulator::usb::SensorWindow;
using simulator::usb::Time;

namespace {

// The noise tile: a frame reads it from a fresh start; a row reads its pixels in a run.
constexpr std::size_t kNoiseTile = 1 << 16;

std::uint32_t Mix(std::uint64_t v) {
    v ^= v >> 33;
    v *= 0xff51afd7ed558ccdULL;
    v ^= v >> 33;
    v *= 0xc4ceb9fe1a85ec53ULL;
    v ^= v >> 33;
    return static_cast<std::uint32_t>(v);
}

// A 256 x 256 lattice of random values in 0..1, for smooth noise over the mat.
class Lattice {
  public:
    explicit Lattice(std::uint32_t seed) : m_values(256 * 256) {
        for (std::size_t i = 0; i < m_values.size(); ++i)
            m_values[i] = static_cast<float>(Mix(i ^ (std::uint64_t(seed) << 32)) / 4294967296.0);
    }
    // Smooth noise in 0..1 with features about `cell` metres large (repeating after 256 cells).
    double At(double x, double y, double cell) const {
        double fx = x / cell;
        double fy = y / cell;
        double ix = std::floor(fx);
        double iy = std::floor(fy);
        double tx = fx - ix;
        double ty = fy - iy;
        tx = tx * tx * (3 - 2 * tx);
        ty = ty * ty * (3 - 2 * ty);
        unsigned x0 = static_cast<unsigned>(static_cast<std::int64_t>(ix)) & 255u;
        unsigned y0 = static_cast<unsigned>(static_cast<std::int64_t>(iy)) & 255u;
        unsigned x1 = (x0 + 1) & 255u;
        unsigned y1 = (y0 + 1) & 255u;
        double a = m_values[y0 * 256 + x0], b = m_values[y0 * 256 + x1];
        double c = m_values[y1 * 256 + x0], d = m_values[y1 * 256 + x1];
        double top = a + (b - a) * tx;
        double bottom = c + (d - c) * tx;
        return top + (bottom - top) * ty;
    }

  private:
    std::vector<float> m_values;
};

// The colour site of a sensor pixel: the sensor's mosaic starts green, blue on its first row
// and red, green on its second.
enum Site { kRed, kGreen, kBlue };
constexpr Site SiteAt(int x, int y) {
    if (y & 1) return (x & 1) ? kGreen : kRed;
    return (x & 1) ? kBlue : kGreen;
}
constexpr double ChannelOf(const Rgb& c, Site site) {
    return site == kRed ? c.r : site == kGreen ? c.g : c.b;
}

std::uint8_t Clamp8(double v) {
    return v <= 0 ? 0 : v >= 255 ? 255 : static_cast<std::uint8_t>(v + 0.5);
}

// dst = src x k, saturated, with k in steps of 1/4096 (`k4096`, at most 65535: a factor of 16
// turns everything but black white anyway).
void ScaleRow(std::uint8_t* dst, const std::uint8_t* src, unsigned k4096, int n) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i k = _mm_set1_epi16(static_cast<short>(k4096));
    for (; i + 16 <= n; i += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        // (v x 16) x k / 65536 = v x k / 4096, in 16 bits.
        __m128i lo = _mm_mulhi_epu16(_mm_slli_epi16(_mm_unpacklo_epi8(v, zero), 4), k);
        __m128i hi = _mm_mulhi_epu16(_mm_slli_epi16(_mm_unpackhi_epi8(v, zero), 4), k);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; i < n; ++i)
        dst[i] = static_cast<std::uint8_t>(std::min((src[i] * 16u * k4096) >> 16, 255u));
}

// dst = src + up - down, saturated, where at most one of up and down is nonzero: a noise of
// either sign added to a row.
void AddNoise(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* up,
              const std::uint8_t* down, int n) {
    int i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= n; i += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        v = _mm_adds_epu8(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(up + i)));
        v = _mm_subs_epu8(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(down + i)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), v);
    }
#endif
    for (; i < n; ++i) {
        int v = src[i] + up[i] - down[i];
        dst[i] = static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
}

}  // namespace

void Playback::StartAt(Time origin) {
    m_originNs.store(origin.count());
}

std::optional<Time> Playback::Origin() const {
    std::int64_t origin = m_originNs.load();
    if (origin == kUnset) return std::nullopt;
    return Time{origin};
}

double Playback::ScriptTime(CameraRole role, Time time) {
    std::int64_t origin = m_originNs.load();
    if (origin == kUnset) {
        m_shown[role == CameraRole::Main ? 0 : 1] = true;
        if (m_start == Start::BothCameras && !(m_shown[0] && m_shown[1])) return 0.0;
        std::int64_t expected = kUnset;
        if (m_originNs.compare_exchange_strong(expected, time.count()) &&
            m_start == Start::BothCameras)
            simulator::usb::Bus::Instance().AlignProcessClock(time);
        origin = m_originNs.load();
    }
    // A frame made before the origin and drawn after it shows the start too.
    return std::max(0.0, static_cast<double>(time.count() - origin) * 1e-9);
}

std::uint64_t Playback::NoiseSeed(CameraRole role, std::uint64_t sequence, Time time) const {
    const std::int64_t origin = m_originNs.load();
    if (m_start == Start::FirstFrame || origin == kUnset || time.count() < origin) return sequence;
    // Whole tens of microseconds, to the nearest: a driver that works a frame's time out from
    // the truth log's seconds draws the frame's own noise.
    const auto tens = static_cast<std::uint64_t>((time.count() - origin + 5'000) / 10'000);
    return 2 * tens + (role == CameraRole::Main ? 0 : 1);
}

// The frame being drawn: its pixels, the window they show and the frame's brightness.
struct CameraScene::Canvas {
    std::uint8_t* data;
    SensorWindow window;
    double light;
    // The part of the window on the sensor.
    int x0, y0, x1, y1;

    // The colour's value at each site of the mosaic at this frame's brightness.
    struct Paint {
        double site[3];
    };
    Paint PaintOf(const Rgb& colour) const {
        return {{std::min(colour.r * light, 255.0), std::min(colour.g * light, 255.0),
                 std::min(colour.b * light, 255.0)}};
    }
    // Mixes a paint into pixel (x, y) of the sensor by `cover` (0..1).
    void Blend(int x, int y, const Paint& paint, double cover) const {
        std::uint8_t& p = data[std::ptrdiff_t(y - window.y) * window.width + (x - window.x)];
        double v = paint.site[SiteAt(x, y)];
        p = cover >= 1 ? static_cast<std::uint8_t>(v + 0.5) : Clamp8(p + (v - p) * cover);
    }
    // Clips a box of sensor pixels to the drawable part; false when nothing is left.
    bool Clip(int& bx0, int& by0, int& bx1, int& by1) const {
        bx0 = std::max(bx0, x0);
        by0 = std::max(by0, y0);
        bx1 = std::min(bx1, x1);
        by1 = std::min(by1, y1);
        return bx0 < bx1 && by0 < by1;
    }
};

CameraScene::CameraScene(CameraRole role, const RigGeometry& geometry, Playback& playback,
                         const SceneOptions& options)
    : m_role(role), m_camera(geometry.Camera(role)), m_playback(playback) {
    BuildBackground(geometry.layout, options.seed);
    // Uniform noise within the amplitude, kept as its positive and its negative part, then
    // repeated for a row's run past the tile's end.
    m_noiseUp.resize(kNoiseTile + kSensorWidth);
    m_noiseDown.resize(kNoiseTile + kSensorWidth);
    int span = 2 * std::clamp(options.noiseAmplitude, 0, 100) + 1;
    for (std::size_t i = 0; i < kNoiseTile; ++i) {
        int n = static_cast<int>(Mix(i ^ (std::uint64_t(options.seed) << 32)) % span) - span / 2;
        m_noiseUp[i] = static_cast<std::uint8_t>(std::max(n, 0));
        m_noiseDown[i] = static_cast<std::uint8_t>(std::max(-n, 0));
    }
    std::copy_n(m_noiseUp.begin(), kSensorWidth, m_noiseUp.begin() + kNoiseTile);
    std::copy_n(m_noiseDown.begin(), kSensorWidth, m_noiseDown.begin() + kNoiseTile);
}

void CameraScene::BuildBackground(const Layout& layout, std::uint32_t seed) {
    m_background.resize(std::size_t(kSensorWidth) * kSensorHeight);
    const Lattice fibres(seed);
    const Lattice patches(seed + 1);
    for (int y = 0; y < kSensorHeight; ++y) {
        for (int x = 0; x < kSensorWidth; ++x) {
            Rgb colour = palette::kFloor;
            double texture = 4;
            auto ground = m_camera.OnPlane({x + 0.5, y + 0.5}, 0.0);
            if (ground) {
                Vec2 p = *ground;
                bool light = false;
                for (const Rect& r : layout.lights) light = light || r.Contains(p);
                if (light) {
                    colour = palette::kCheckLight;
                    texture = 0;
                } else if (layout.sand.Contains(p)) {
                    colour = palette::kSand;
                    texture = palette::kSandTexture;
                } else if (layout.rough.Contains(p)) {
                    colour = palette::kRough;
                    texture = palette::kRoughTexture;
                } else if (layout.mat.Contains(p)) {
                    colour = palette::kMat;
                    texture = palette::kMatTexture;
                }
                // Fine fibres over coarser patches, fixed to the mat so both cameras see them.
                double n = 0.6 * fibres.At(p.x, p.y, 0.004) + 0.4 * patches.At(p.x, p.y, 0.015);
                double offset = (n - 0.5) * texture;
                colour = {colour.r + offset, colour.g + offset, colour.b + offset};
            }
            // A fixed pattern of the sensor itself, one grey level either way.
            double fixed = static_cast<double>(Mix((std::uint64_t(y) << 32) ^ x ^ seed) % 3) - 1;
            m_background[std::size_t(y) * kSensorWidth + x] =
                Clamp8(ChannelOf(colour, SiteAt(x, y)) + fixed);
        }
    }
}

double CameraScene::LightFactor(const SensorExposure& exposure) {
    return static_cast<double>(exposure.exposureUs) / kNominalExposureUs *
           std::pow(10.0, (exposure.gain - kNominalGain) / 200.0);
}

void CameraScene::RenderWindow(std::span<std::uint8_t> out, const SensorWindow& window,
                               const SensorExposure& exposure, std::uint64_t sequence, Time time) {
    if (window.width <= 0 || window.height <= 0) return;
    if (out.size() < std::size_t(window.width) * std::size_t(window.height)) return;
    const double scriptTime = m_playback.ScriptTime(m_role, time);

    Canvas canvas{out.data(),
                  window,
                  LightFactor(exposure),
                  std::max(window.x, 0),
                  std::max(window.y, 0),
                  std::min(window.x + window.width, kSensorWidth),
                  std::min(window.y + window.height, kSensorHeight)};
    CopyBackground(canvas, m_playback.NoiseSeed(m_role, sequence, time));

    std::optional<BallImage> ball = BallImageAt(scriptTime);
    if (ball) DrawBall(canvas, *ball);
    // The club passes over the ball: an empty swing hides it for a moment.
    if (auto club = ClubAt(m_playback.timeline(), scriptTime)) DrawClub(canvas, *club);

    if (TruthLog* truth = m_playback.truth())
        truth->Record(m_role, sequence, scriptTime, time, window, ball);
}

void CameraScene::CopyBackground(Canvas& canvas, std::uint64_t noiseSeed) const {
    const SensorWindow& w = canvas.window;
    if (canvas.x0 >= canvas.x1 || canvas.y0 >= canvas.y1) {
        std::fill_n(canvas.data, std::size_t(w.width) * w.height, std::uint8_t{0});
        return;
    }
    const bool nominal = std::abs(canvas.light - 1.0) < 1e-9;
    const unsigned k4096 =
        static_cast<unsigned>(std::clamp(std::lround(canvas.light * 4096), 0L, 65535L));
    const std::uint32_t frameNoise = Mix(noiseSeed);
    const int run = canvas.x1 - canvas.x0;
    for (int r = 0; r < w.height; ++r) {
        std::uint8_t* dst = canvas.data + std::ptrdiff_t(r) * w.width;
        const int y = w.y + r;
        if (y < canvas.y0 || y >= canvas.y1) {
            std::fill_n(dst, w.width, std::uint8_t{0});
            continue;
        }
        std::fill_n(dst, canvas.x0 - w.x, std::uint8_t{0});
        std::fill(dst + (canvas.x1 - w.x), dst + w.width, std::uint8_t{0});
        dst += canvas.x0 - w.x;
        const std::uint8_t* src = m_background.data() + std::size_t(y) * kSensorWidth + canvas.x0;
        // The same sensor pixel gets the same noise in one frame, whatever the window.
        const std::size_t noise =
            ((frameNoise + std::uint32_t(y) * 7919u) & (kNoiseTile - 1)) + std::size_t(canvas.x0);
        if (!nominal) {
            ScaleRow(dst, src, k4096, run);
            src = dst;
        }
        AddNoise(dst, src, m_noiseUp.data() + noise, m_noiseDown.data() + noise, run);
    }
}

std::optional<BallImage> CameraScene::BallImageAt(double scriptTime) const {
    auto ball = BallAt(m_playback.timeline(), scriptTime);
    if (!ball) return std::nullopt;
    auto centre = m_camera.Project(ball->centre);
    if (!centre) return std::nullopt;
    double depth = m_camera.Depth(ball->centre);
    return BallImage{*centre, 2 * kBallRadius * m_camera.FocalPixels() / depth};
}

void CameraScene::DrawBall(Canvas& canvas, const BallImage& ball) const {
    const double radius = ball.diameter / 2;
    int bx0 = static_cast<int>(std::floor(ball.centre.x - radius - 1));
    int by0 = static_cast<int>(std::floor(ball.centre.y - radius - 1));
    int bx1 = static_cast<int>(std::ceil(ball.centre.x + radius + 1));
    int by1 = static_cast<int>(std::ceil(ball.centre.y + radius + 1));
    if (!canvas.Clip(bx0, by0, bx1, by1)) return;
    for (int y = by0; y < by1; ++y) {
        double dy = y + 0.5 - ball.centre.y;
        for (int x = bx0; x < bx1; ++x) {
            double dx = x + 0.5 - ball.centre.x;
            double d = std::sqrt(dx * dx + dy * dy);
            double cover = std::clamp(radius - d + 0.5, 0.0, 1.0);
            if (cover <= 0) continue;
            // Lit from above: brightest at the centre, a little darker towards the rim.
            double rho = std::min(d / radius, 1.0);
            double shade = palette::kBallRim + (1 - palette::kBallRim) * std::sqrt(1 - rho * rho);
            const Rgb& c = palette::kBall;
            canvas.Blend(x, y, canvas.PaintOf({c.r * shade, c.g * shade, c.b * shade}), cover);
        }
    }
}

void CameraScene::DrawClub(Canvas& canvas, const ClubPose& club) const {
    const ClubShape& shape = ShapeOf(club.club);

    // The shaft first, so that the head covers its end: a line that widens towards the hands.
    auto a = m_camera.Project(club.hosel);
    auto b = m_camera.Project(club.grip);
    if (a && b) {
        const double ra = 0.006 * m_camera.FocalPixels() / m_camera.Depth(club.hosel);
        const double rb = 0.009 * m_camera.FocalPixels() / m_camera.Depth(club.grip);
        const double reach = std::max(ra, rb) + 1;
        int by0 = static_cast<int>(std::floor(std::min(a->y, b->y) - reach));
        int by1 = static_cast<int>(std::ceil(std::max(a->y, b->y) + reach));
        int cx0 = canvas.x0, cx1 = canvas.x1;
        const Canvas::Paint shaft = canvas.PaintOf(palette::kShaft);
        if (canvas.Clip(cx0, by0, cx1, by1)) {
            const double dx = b->x - a->x;
            const double dy = b->y - a->y;
            const double length2 = dx * dx + dy * dy;
            for (int y = by0; y < by1; ++y) {
                const double yc = y + 0.5;
                // The stretch of the line within reach of this row.
                double t0 = 0, t1 = 1;
                if (std::abs(dy) > 1e-9) {
                    t0 = (yc - reach - a->y) / dy;
                    t1 = (yc + reach - a->y) / dy;
                    if (t0 > t1) std::swap(t0, t1);
                    t0 = std::max(t0, 0.0);
                    t1 = std::min(t1, 1.0);
                    if (t0 > t1) continue;
                } else if (std::abs(yc - a->y) > reach) {
                    continue;
                }
                double xa = a->x + t0 * dx;
                double xb = a->x + t1 * dx;
                int rx0 = std::max(cx0, static_cast<int>(std::floor(std::min(xa, xb) - reach)));
                int rx1 = std::min(cx1, static_cast<int>(std::ceil(std::max(xa, xb) + reach)));
                for (int x = rx0; x < rx1; ++x) {
                    const double px = x + 0.5 - a->x;
                    const double py = yc - a->y;
                    double t =
                        length2 > 0 ? std::clamp((px * dx + py * dy) / length2, 0.0, 1.0) : 0;
                    double ex = px - t * dx;
                    double ey = py - t * dy;
                    double cover = std::clamp(
                        ra + (rb - ra) * t - std::sqrt(ex * ex + ey * ey) + 0.5, 0.0, 1.0);
                    if (cover > 0) canvas.Blend(x, y, shaft, cover);
                }
            }
        }
    }

    // The head: a rounded box across the path (heel to toe) and along it (face to back),
    // mapped onto the sensor by the camera's local scale at the head.
    auto centre = m_camera.Project(club.head);
    const double hl = shape.length / 2;
    const double hd = shape.depth / 2;
    auto across =
        m_camera.Project(club.head + Vec3{hl * club.golferSide.x, hl * club.golferSide.y, 0});
    auto face = m_camera.Project(club.head + Vec3{hd * club.heading.x, hd * club.heading.y, 0});
    if (!centre || !across || !face) return;
    // Pixels per metre along the two axes of the head.
    const double e1x = (across->x - centre->x) / hl, e1y = (across->y - centre->y) / hl;
    const double e2x = (face->x - centre->x) / hd, e2y = (face->y - centre->y) / hd;
    const double det = e1x * e2y - e2x * e1y;
    if (std::abs(det) < 1e-6) return;
    const double scale = std::sqrt(std::abs(det));  // pixels per metre
    const double extentX = std::abs(e1x) * hl + std::abs(e2x) * hd + 1;
    const double extentY = std::abs(e1y) * hl + std::abs(e2y) * hd + 1;
    int bx0 = static_cast<int>(std::floor(centre->x - extentX));
    int by0 = static_cast<int>(std::floor(centre->y - extentY));
    int bx1 = static_cast<int>(std::ceil(centre->x + extentX));
    int by1 = static_cast<int>(std::ceil(centre->y + extentY));
    if (!canvas.Clip(bx0, by0, bx1, by1)) return;
    const double inner1 = hl - shape.corner;
    const double inner2 = hd - shape.corner;
    const Canvas::Paint head = canvas.PaintOf(palette::kClubHead);
    for (int y = by0; y < by1; ++y) {
        const double py = y + 0.5 - centre->y;
        for (int x = bx0; x < bx1; ++x) {
            const double px = x + 0.5 - centre->x;
            // Back to head coordinates (metres across and along the path).
            const double l = (px * e2y - py * e2x) / det;
            const double d = (py * e1x - px * e1y) / det;
            const double qx = std::abs(l) - inner1;
            const double qy = std::abs(d) - inner2;
            double outside;
            if (qx <= 0 && qy <= 0) {
                outside = std::max(qx, qy) - shape.corner;
            } else {
                const double ox = std::max(qx, 0.0), oy = std::max(qy, 0.0);
                outside = std::sqrt(ox * ox + oy * oy) - shape.corner;
            }
            const double cover = std::clamp(0.5 - outside * scale, 0.0, 1.0);
            if (cover > 0) canvas.Blend(x, y, head, cover);
        }
    }
}

}  // namespace simulator::rig
