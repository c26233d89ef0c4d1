#pragma once
// Pixel tests on 8-bit grey frames of a camera's region: W pixels a row, H rows, pixel (x, y)
// at y x W + x. Every detection counts pixels above a level in a small window and compares
// the count with a percentage of the window's area, in integer arithmetic.
//
// A rectangle is clipped to the image by x and by y before its pixels are touched: a window
// that reaches past an edge covers only its inside pixels (it never wraps into the next row
// or leaves the buffer), and one of width or height 0 or less covers none.
#include "common/sensor_records.h"

// Sets every pixel of the rectangle to 0. Returns 1.
int ClearRect(const CRectT& rect, unsigned char* image, int width, int height);

// The number of pixels of the rectangle strictly brighter than `level`.
int CountPixelsAbove(const CRectT& rect, int width, int height, const unsigned char* image,
                     int level);

// For every pixel of the rectangle: d = |A - B|; `difference` gets 255 where d exceeds the
// level (a negative level means 15), otherwise d; `mask` gets 255 where `difference` is 255
// and B is 120 or more, otherwise 0. Pixels outside the rectangle are left as they are.
void DiffMask(int level, unsigned char* mask, unsigned char* difference, const unsigned char* a,
              const unsigned char* b, const CRectT& rect, int width, int height);

// Whether more than `threshold` pixels of the rectangle are brighter than `level`: the count of
// CountPixelsAbove compared with the threshold, row by row, stopping as soon as the answer is
// certain. The detection windows are mostly dark, so most tests end after a few rows.
bool CountExceeds(const CRectT& rect, int width, int height, const unsigned char* image, int level,
                  int threshold);

// The detection's window test: the window is put through CRectT::Clamp and is bright when more
// pixels than PercentOf(percent, clamped width, clamped height) are above the level.
bool IsWindowBright(CRectT window, int width, int height, const unsigned char* image, int level,
                    int percent);

// a x b x c / 100, truncated toward zero: the count a window of b x c pixels must exceed to
// be a% bright.
int PercentOf(int a, int b, int c);

// Orders balls by m_speed: -1 smaller, 1 larger, 0 equal (or not comparable).
int CompareBalls(const CBall* first, const CBall* second);
