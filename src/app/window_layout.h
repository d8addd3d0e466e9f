// The window fmStart's design: its client size and its controls' places in twips, shared by the
// Qt and the Win32 windows, which convert them to pixels at the screen's density.
#pragma once

#include <array>
#include <cmath>

#include "app/messages.h"

namespace korvo {

// A twip is 1/1440 inch: 15 to a pixel at 96 dots per inch.
inline constexpr int kTwipsPerInch = 1440;
inline constexpr int kDesignDotsPerInch = 96;

struct TwipsRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

inline constexpr int kClientWidthTwips = 5040;
inline constexpr int kClientHeightTwips = 4095;

inline constexpr TwipsRect kPicture1Place{1320, 360, 2400, 1935};
inline constexpr TwipsRect kDeviceNamePlace{540, 2400, 3975, 255};
inline constexpr TwipsRect kStatusTextPlace{525, 2760, 3975, 255};
inline constexpr std::array<TwipsRect, kButtonCaptions.size()> kButtonPlaces{{
    {1613, 3240, 1815, 495},  // 0 "Find Device"
    {773, 3240, 1455, 495},   // 1 "Flash Device"
    {2813, 3240, 1455, 495},  // 2 "Abort Flash"
    {1980, 3240, 1080, 495},  // 3 "Ok!"
}};
inline constexpr TwipsRect kProgressBarPlace{1260, 3270, 2535, 435};

inline constexpr int kProgressDefaultMax = 100;

// Twips to pixels at `dotsPerInch`, to the nearest pixel.
inline int TwipsToPixels(int twips, int dotsPerInch) {
    return static_cast<int>(std::lround(static_cast<double>(twips) * dotsPerInch / kTwipsPerInch));
}

struct PixelRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// Each edge is rounded from its own place, so neighbouring controls keep their gaps.
inline PixelRect ToPixels(const TwipsRect& r, int dotsPerInch) {
    const int left = TwipsToPixels(r.left, dotsPerInch);
    const int top = TwipsToPixels(r.top, dotsPerInch);
    const int right = TwipsToPixels(r.left + r.width, dotsPerInch);
    const int bottom = TwipsToPixels(r.top + r.height, dotsPerInch);
    return PixelRect{left, top, right - left, bottom - top};
}

}  // namespace korvo
