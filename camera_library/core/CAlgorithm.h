#pragma once
// Pixel operations applied to a raw frame on its way to the caller's buffer.
//
// Colour output is three bytes a pixel in the order blue, green, red. Mosaic phases are
// named by the first row's first two colours. The colour tables are immutable and shared by
// every camera; the white-balance tables belong to each object, so one camera's balance never
// changes another's.
//
// Odd sizes: the demosaics cover the largest even width and height; an odd last column
// repeats the pixel to its left, an odd last row the row above; a frame narrower or lower
// than 2 pixels is left unwritten. Binning reads only samples inside the source frame: a
// same-colour sample beyond its last column or row is replaced by the last one of that
// colour. No operation reads or writes outside the frame it is given.
#include <mutex>

#include "ocellan/Ocellan.h"

class CAlgorithm {
  public:
    CAlgorithm();
    CAlgorithm(const CAlgorithm&) = delete;
    CAlgorithm& operator=(const CAlgorithm&) = delete;

    // Resets the white balance to the identity (50, 50).
    void RGBYUV_Init();
    // W_red[i] = min(255, i x red / 50), W_blue[i] = min(255, i x blue / 50). Safe to call
    // while another thread demosaics: a frame uses either the old or the new balance.
    void SetRGBWB(int red, int blue);

    // 8-bit mosaic of the named phase to blue-green-red; byte 0 passes through W_blue, byte 2
    // through W_red. mosaic and rgb must not overlap.
    void Bayer2RGB24_RG(const unsigned char* mosaic, unsigned char* rgb, int width,
                        int height) const;
    void Bayer2RGB24_BG(const unsigned char* mosaic, unsigned char* rgb, int width,
                        int height) const;
    void Bayer2RGB24_GR(const unsigned char* mosaic, unsigned char* rgb, int width,
                        int height) const;
    void Bayer2RGB24_GB(const unsigned char* mosaic, unsigned char* rgb, int width,
                        int height) const;

    // The same bits as the phase's Bayer2RGB24 followed by RGB2Y8, without the colour frame
    // in between. mosaic and y must not overlap.
    void Bayer2Y8_RG(const unsigned char* mosaic, unsigned char* y, int width, int height) const;
    void Bayer2Y8_BG(const unsigned char* mosaic, unsigned char* y, int width, int height) const;
    void Bayer2Y8_GR(const unsigned char* mosaic, unsigned char* y, int width, int height) const;
    void Bayer2Y8_GB(const unsigned char* mosaic, unsigned char* y, int width, int height) const;

    // Packed 4:2:2: the first pixel of each pair carries V << 8 | Y, the second U << 8 | Y; a
    // lone last pixel of an odd row carries its own V. bottomUp flips the rows.
    static void RGB2YUV2(const unsigned char* rgb, unsigned short* yuv, int width, int height,
                         bool bottomUp);
    // 8-bit luminance; y may be rgb itself.
    static void RGB2Y8(const unsigned char* rgb, unsigned char* y, int width, int height);
    // Byte 0 of every pixel; plane may be rgb itself.
    static void RGB2R8(const unsigned char* rgb, unsigned char* plane, int width, int height);

    // Software bins, in place: width and height are the binned size, the source frame is bin
    // times larger each way. 8-bit results are sums capped at 255; 16-bit ones are means, or
    // with sixteenBitSums sums capped at 65535.
    static void MonoBin(unsigned char* image8, unsigned short* image16, int width, int height,
                        int bin, bool sixteenBit, bool sixteenBitSums = false);
    // Keeps the mosaic phase: each output sample combines bin x bin samples of its colour.
    static void ColorRAWBin(unsigned char* image8, unsigned short* image16, int width, int height,
                            int bin, bool sixteenBit);

    // Flips in place a frame of (width x bin) x (height x bin) samples of one or two bytes:
    // flipRow mirrors each row, flipColumn the rows top to bottom, both rotate by 180 degrees.
    static void SoftMisc(void* image, int width, int height, int bin, bool sixteenBit,
                         bool flipColumn, bool flipRow);

    static void Gamma(unsigned char* image, const unsigned char* table, int width, int height);
    // table holds 65536 entries.
    static void Gamma(unsigned short* image, const unsigned short* table, int width, int height);

    // Subtracts a dark frame whose 16-bit samples are on the 8-bit scale and whose mean is
    // mean. binned: the image is the 2 x 2 binned frame (width / 2 by height / 2) of the
    // full-resolution dark frame width x height, offset by columnShift binned columns.
    static void SubtractDark(unsigned char* image, int width, int height, unsigned long mean,
                             const unsigned short* dark, bool binned, int columnShift);
    // The same for a frame the sensor binned bin x bin (width x height) and the dark frame at
    // full resolution (width x bin by height x bin): each pixel loses the mean of the dark
    // samples its bin took (core/SameColourBin.h).
    static void SubtractBinDark(unsigned char* image, int width, int height, int bin,
                                unsigned long mean, const unsigned short* dark);

  private:
    template <BayerPattern P>
    void DemosaicRGB24(const unsigned char* mosaic, unsigned char* rgb, int width,
                       int height) const;
    template <BayerPattern P>
    void DemosaicY8(const unsigned char* mosaic, unsigned char* y, int width, int height) const;

    // Guards the balance tables between SetRGBWB and a demosaic running on another thread.
    mutable std::mutex m_wbLock;
    int m_wbRedValue = 50;
    int m_wbBlueValue = 50;
    unsigned char m_wbRed[256];
    unsigned char m_wbBlue[256];
    // Luminance weights composed with the balance, for the fused demosaic.
    int m_lumaBlue[256];
    int m_lumaRed[256];
};
