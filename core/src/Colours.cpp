#include "brontavi/Colours.h"

#include <cmath>

namespace brontavi::design {
namespace {

constexpr Rgb black {0, 0, 0};
constexpr Rgb white {255, 255, 255};

double linear(std::uint8_t channel)
{
    const double value = channel / 255.0;
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

double luminance(const Rgb &colour)
{
    return 0.2126 * linear(colour.red) + 0.7152 * linear(colour.green) +
        0.0722 * linear(colour.blue);
}

// The colour a share of the way from one colour to another.
Rgb mix(const Rgb &from, const Rgb &to, double share)
{
    const auto channel = [share](std::uint8_t a, std::uint8_t b) {
        return static_cast<std::uint8_t>(std::lround(a + (b - a) * share));
    };
    return {channel(from.red, to.red), channel(from.green, to.green), channel(from.blue, to.blue)};
}

// The least share of the way from text to end that reaches the contrast.
Rgb towards(const Rgb &text, const Rgb &end, const Rgb &background, double minimum)
{
    double low = 0;
    double high = 1;
    for (int step = 0; step < 20; ++step) {
        const double middle = (low + high) / 2;
        (contrastRatio(mix(text, end, middle), background) >= minimum ? high : low) = middle;
    }
    return mix(text, end, high);
}

} // namespace

Rgb standardColour(Colour role)
{
    switch (role) {
    case Colour::WindowText:
        return black;
    case Colour::GrayText:
        return {0x6D, 0x6D, 0x6D};
    case Colour::ActiveCaption:
        return {0x99, 0xB4, 0xD1};
    case Colour::ButtonFace:
        return {0xF0, 0xF0, 0xF0};
    case Colour::Blue:
        return {0, 0, 0xFF};
    }
    return black;
}

double contrastRatio(const Rgb &first, const Rgb &second)
{
    const double a = luminance(first) + 0.05;
    const double b = luminance(second) + 0.05;
    return a > b ? a / b : b / a;
}

double designedContrast(Colour textRole)
{
    return contrastRatio(standardColour(textRole), standardColour(window.background));
}

namespace {

// Two contrasts computed alike are equal: the 32-bit build's x87 arithmetic
// may keep one in 80 bits and round the other to 64, a few parts in 10^16.
bool reaches(double contrast, double minimum)
{
    constexpr double roundingRoom = 1e-12;
    return contrast >= minimum * (1 - roundingRoom);
}

} // namespace

Rgb readableText(const Rgb &text, const Rgb &background, Colour textRole)
{
    if (reaches(contrastRatio(text, background), designedContrast(textRole)))
        return text;
    // A colour that has to be changed is given some room over the figure:
    // the thin strokes of antialiased text show a little less than their colour.
    const double minimum = designedContrast(textRole) * adjustedMargin;
    const bool darker = luminance(text) <= luminance(background);
    const Rgb near = darker ? black : white;
    const Rgb far = darker ? white : black;
    if (contrastRatio(near, background) >= minimum)
        return towards(text, near, background, minimum);
    if (contrastRatio(far, background) >= minimum)
        return towards(text, far, background, minimum);
    // No colour reaches it on this background: the most that can be had.
    return contrastRatio(near, background) >= contrastRatio(far, background) ? near : far;
}

} // namespace brontavi::design
