#pragma once
// The camera library's interface: the one header a host program includes.

// Colour filter phase of a sensor's top-left 2 x 2 cell, named by the first row's two
// colours (BAYER_RG is R G over G B).
typedef enum BayerPattern {
    BAYER_RG = 0,
    BAYER_BG = 1,
    BAYER_GR = 2,
    BAYER_GB = 3,
} BayerPattern;
