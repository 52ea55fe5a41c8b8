#pragma once

#include <cstdint>

#include "brontavi/FormDesign.h"

// The window's texts readable on any desktop theme: each text keeps at
// least the contrast against the window that the design gives it with
// Windows' standard colours.
namespace brontavi::design {

struct Rgb {
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;

    friend bool operator==(const Rgb &, const Rgb &) = default;
};

// The colour of each role in Windows' standard scheme, which the design's
// look is made with (the window's background is disabled-text grey).
Rgb standardColour(Colour role);

// The contrast ratio of two colours as WCAG defines it: 1 to 21.
double contrastRatio(const Rgb &first, const Rgb &second);

// The least contrast a text of this role must have against the window: the
// contrast the design gives it with the standard colours.
double designedContrast(Colour textRole);

// How far over the designed contrast a changed colour is taken.
inline constexpr double adjustedMargin = 1.1;

// The text colour as the theme gives it where that is readable enough on
// this background; otherwise the nearest colour that has the designed
// contrast and a margin over it, made darker if the text is the darker of
// the two (lighter if it is the lighter), and the other way only where that
// side cannot reach the contrast.
Rgb readableText(const Rgb &text, const Rgb &background, Colour textRole);

} // namespace brontavi::design
