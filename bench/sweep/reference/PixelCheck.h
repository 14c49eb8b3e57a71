// Before a target's rows are measured, the ladder's rungs are shown to draw ROVA's picture: ROVA's
// presented frame (our layer's capture on Linux, a staging copy of the back buffer through Direct3D 11
// on Windows) beside each rung's frame at the same settings and moment of the animation, pixel by pixel.
// On our layer both run on one driver and agree exactly; a vendor's Direct3D 11 and its Vulkan driver
// may round a colour or an edge pixel differently, which the tolerance below allows and nothing more.
#pragma once

#include "base/BenchTypes.h"
#include "reference/RawRenderer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace rova::bench {

// A pixel differs where a colour channel is more than this many levels (of 255) apart.
inline constexpr int kPixelLevels = 2;
// At most this share of the lit pixels may differ (edge pixels a rasterizer rounds the other way).
inline constexpr double kDifferingShare = 0.005;

struct PictureDifference {
    std::size_t pixels = 0;    // in the image
    std::size_t lit = 0;       // not black in ROVA's image
    std::size_t differing = 0; // beyond kPixelLevels
    int largest = 0;           // the largest channel difference
    std::size_t first = 0;     // the first differing pixel, in reading order
    bool Agrees() const { return lit > 0 && static_cast<double>(differing) <= kDifferingShare * lit; }
};

// Two RGBA8 images of the same size, alpha aside (a swap chain's alpha is not part of the picture).
PictureDifference ComparePictures(const std::vector<std::uint8_t>& rova,
                                  const std::vector<std::uint8_t>& rung);

struct PixelCheck {
    bool checked = false; // false where ROVA draws no pixels (the null device)
    bool agrees = false;
    std::string line; // one line for the user: what was compared and how it came out
};

// Seconds into the animation of the frames compared: every cube turned well off its axes.
inline constexpr double kPixelCheckMoment = 0.81;

// ROVA's presented frame (RGBA8, width x height, drawn at kPixelCheckMoment at `combination`'s N and Burn
// CPU) beside the three rungs' at the same N, Burn CPU and moment.
PixelCheck CheckRungPixels(const std::vector<std::uint8_t>& presented, unsigned width, unsigned height,
                           RawRenderer* const (&rungs)[3], const Combination& combination,
                           const Camera& camera);

} // namespace rova::bench
