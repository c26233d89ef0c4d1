#include "core/CAlgorithm.h"
#include "core/Demosaic.h"

template <BayerPattern P>
void CAlgorithm::DemosaicRGB24(const unsigned char* mosaic, unsigned char* rgb, int width,
                               int height) const {
    std::lock_guard lock(m_wbLock);
    demosaic::Run<P>(mosaic, width, height, demosaic::Rgb24Out{rgb, m_wbBlue, m_wbRed});
}

template <BayerPattern P>
void CAlgorithm::DemosaicY8(const unsigned char* mosaic, unsigned char* y, int width,
                            int height) const {
    std::lock_guard lock(m_wbLock);
    demosaic::Run<P>(mosaic, width, height, demosaic::Y8Out{y, m_lumaBlue, m_lumaRed});
}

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
