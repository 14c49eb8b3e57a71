// Each rung draws the moment of ROVA's captured frame once and is read back from its colour target.
#include "reference/PixelCheck.h"

#include "base/Text.h"

#include <algorithm>
#include <cstdlib>

namespace rova::bench {
namespace {

std::string Describe(const PictureDifference& d) {
    return std::to_string(d.differing) +
           (d.differing > 0 ? " (largest " + std::to_string(d.largest) + ")" : "");
}

} // namespace

PictureDifference ComparePictures(const std::vector<std::uint8_t>& rova,
                                  const std::vector<std::uint8_t>& rung) {
    PictureDifference d;
    d.pixels = rova.size() / 4;
    if (rung.size() != rova.size()) {
        d.differing = d.pixels;
        return d;
    }
    d.first = d.pixels;
    for (std::size_t i = 0; i < rova.size(); i += 4) {
        d.lit += rova[i] + rova[i + 1] + rova[i + 2] > 0;
        int worst = 0;
        for (int c = 0; c < 3; ++c)
            worst = std::max(worst, std::abs(int{rova[i + c]} - int{rung[i + c]}));
        d.largest = std::max(d.largest, worst);
        if (worst > kPixelLevels) {
            d.first = std::min(d.first, i / 4);
            ++d.differing;
        }
    }
    return d;
}

PixelCheck CheckRungPixels(const std::vector<std::uint8_t>& presented, unsigned width, unsigned height,
                           RawRenderer* const (&rungs)[3], const Combination& combination,
                           const Camera& camera) {
    PixelCheck check;
    check.checked = true;
    check.agrees = true;
    std::string counts;
    std::size_t lit = 0;
    for (RawRenderer* rung : rungs) {
        rung->RenderFrame({.n = combination.n,
                           .burnCpu = combination.burn,
                           .time = static_cast<float>(kPixelCheckMoment),
                           .camera = &camera});
        std::vector<std::uint8_t> drawn;
        const bool read = rung->CaptureLastFrame(&drawn);
        const PictureDifference d = ComparePictures(presented, drawn);
        check.agrees = check.agrees && read && d.Agrees();
        counts += (counts.empty() ? "" : ", ") + (read ? Describe(d) : "unreadable");
        lit = d.lit;
    }
    check.line = std::string(check.agrees ? "lean, push, instanced draw ROVA's frame"
                                          : "lean, push, instanced do NOT draw ROVA's frame") +
                 " (N=" + std::to_string(combination.n) + (combination.burn ? ", Burn CPU" : "") + ", " +
                 std::to_string(width) + " x " + std::to_string(height) + "): " + counts + " of " +
                 std::to_string(lit) + " lit pixels off by more than " + std::to_string(kPixelLevels) +
                 " levels";
    return check;
}

} // namespace rova::bench
