/*
 * Sends each demosaic either to the AVX2 row kernels or to the scalar kernel, and holds the
 * balance lock for the whole frame. The vector path needs four things: a build with the AVX2
 * kernels, a processor reporting AVX2, the process-wide switch set by SetVectorised, and balance
 * factors that the vector arithmetic can hold. The identity balance gets its own kernel
 * instantiation. The eight public entry points only fix the mosaic phase.
 */
#include <atomic>

#include "core/CAlgorithm.h"
#include "core/Demosaic.h"
#include "core/DemosaicAvx2.h"

namespace demosaic {
namespace {

bool ProcessorHasAvx2() {
#ifdef OCELLAN_HAVE_AVX2_KERNELS
    // The CPU query runs once, on first use; every later call returns the cached answer.
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
#else
    return false;
#endif
}

// One switch for every CAlgorithm in the process, on by default; a change takes effect at the next
// demosaic call, not one already running.
std::atomic<bool> g_vectorised{true};

// The vectorised kernels compute the balance arithmetically, for factors whose products fit
// 16 bits; the scalar kernel serves any other.
bool VectorBalance(int red, int blue) {
#ifdef OCELLAN_HAVE_AVX2_KERNELS
    return red >= 0 && red <= avx2::kMaxFactor && blue >= 0 && blue <= avx2::kMaxFactor;
#else
    (void)red, (void)blue;
    return false;
#endif
}

}  // namespace

bool Vectorised() {
    return g_vectorised.load(std::memory_order_relaxed) && ProcessorHasAvx2();
}
void SetVectorised(bool allowed) {
    g_vectorised.store(allowed, std::memory_order_relaxed);
}

}  // namespace demosaic

template <BayerPattern P>
void CAlgorithm::DemosaicRGB24(const unsigned char* mosaic, unsigned char* rgb, int width,
                               int height) const {
    using namespace demosaic;
    // Held for the whole frame, so SetRGBWB waits and the frame uses one balance throughout.
    std::lock_guard lock(m_wbLock);
    const Rgb24Out out{rgb, m_wbBlue, m_wbRed};
#ifdef OCELLAN_HAVE_AVX2_KERNELS
    // The vector kernels take the raw factors. Any other case falls through to the scalar kernel,
    // which reads the tables in out.
    if (Vectorised() && VectorBalance(m_wbRedValue, m_wbBlueValue)) {
        // At the identity (50, 50) the true instantiation is chosen.
        if (m_wbRedValue == 50 && m_wbBlueValue == 50)
            Run<P>(mosaic, width, height, out, avx2::Rgb24Rows<P, true>{50, 50});
        else
            Run<P>(mosaic, width, height, out,
                   avx2::Rgb24Rows<P, false>{m_wbRedValue, m_wbBlueValue});
        return;
    }
#endif
    Run<P>(mosaic, width, height, out);
}

template <BayerPattern P>
void CAlgorithm::DemosaicY8(const unsigned char* mosaic, unsigned char* y, int width,
                            int height) const {
    using namespace demosaic;
    std::lock_guard lock(m_wbLock);
    // Uses the luminance tables that already hold the balance, so one pass yields Y directly.
    const Y8Out out{y, m_lumaBlue, m_lumaRed};
#ifdef OCELLAN_HAVE_AVX2_KERNELS
    if (Vectorised() && VectorBalance(m_wbRedValue, m_wbBlueValue)) {
        // The sensor's cameras balance in their FPGA and leave this balance at the identity.
        if (m_wbRedValue == 50 && m_wbBlueValue == 50)
            Run<P>(mosaic, width, height, out, avx2::Y8Rows<P, true>{50, 50});
        else
            Run<P>(mosaic, width, height, out, avx2::Y8Rows<P, false>{m_wbRedValue, m_wbBlueValue});
        return;
    }
#endif
    Run<P>(mosaic, width, height, out);
}

// Each public entry only supplies the phase as a template argument.
void CAlgorithm::Bayer2RGB24_RG(const unsigned char* mosaic, unsigned char* rgb, int width,
                                int height) const {
    DemosaicRGB24<BAYER_RG>(mosaic, rgb, width, height);
}
void CAlgorithm::Bayer2RGB24_BG(const unsigned char* mosaic, unsigned char* rgb, int width,
                                int height) const {
    DemosaicRGB24<BAYER_BG>(mosaic, rgb, width, height);
}
void CAlgorithm::Bayer2RGB24_GR(const unsigned char* mosaic, unsigned char* rgb, int width,
                                int height) const {
    DemosaicRGB24<BAYER_GR>(mosaic, rgb, width, height);
}
void CAlgorithm::Bayer2RGB24_GB(const unsigned char* mosaic, unsigned char* rgb, int width,
                                int height) const {
    DemosaicRGB24<BAYER_GB>(mosaic, rgb, width, height);
}

void CAlgorithm::Bayer2Y8_RG(const unsigned char* mosaic, unsigned char* y, int width,
                             int height) const {
    DemosaicY8<BAYER_RG>(mosaic, y, width, height);
}
void CAlgorithm::Bayer2Y8_BG(const unsigned char* mosaic, unsigned char* y, int width,
                             int height) const {
    DemosaicY8<BAYER_BG>(mosaic, y, width, height);
}
void CAlgorithm::Bayer2Y8_GR(const unsigned char* mosaic, unsigned char* y, int width,
                             int height) const {
    DemosaicY8<BAYER_GR>(mosaic, y, width, height);
}
void CAlgorithm::Bayer2Y8_GB(const unsigned char* mosaic, unsigned char* y, int width,
                             int height) const {
    DemosaicY8<BAYER_GB>(mosaic, y, width, height);
}
