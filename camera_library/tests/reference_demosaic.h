#pragma once
// A slow per-pixel demosaic written straight from the rules, for the fast code to match.
#include <vector>

#include "ocellan/Ocellan.h"

namespace reference {

// Blue-green-red frame of the width x height mosaic with the white balance (red, blue).
std::vector<unsigned char> Demosaic(const std::vector<unsigned char>& mosaic, int width, int height,
                                    BayerPattern phase, int red, int blue);

// Luminance of one blue-green-red pixel from the exact rational weights.
int Luma(const unsigned char* pixel);

}  // namespace reference
