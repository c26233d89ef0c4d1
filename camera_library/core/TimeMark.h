#pragma once
// The date and time drawn into the top right corner of a frame: "YYYYMMDD" and
// "HH:MM:SS:mmm" in an 8 x 16 font, in a grey that stands out from what lies beneath.
#include "platform/clock.h"

// image: width samples a row (one byte each, or three for rgb), height rows. Frames narrower
// than 200 samples or lower than 23 rows have no room for the text and stay as they are.
void DrawTimeMark(unsigned char* image, int width, int height, bool rgb,
                  const platform::clock::LocalTime& time);
