#include <gtest/gtest.h>

#include "CaseName.h"

#include "brontavi/FormDesign.h"

using brontavi::design::Box;
using brontavi::design::placeWithin;

namespace {

struct PlacementCase {
    const char *name;
    Box outer;
    Box workArea;
    int left; // where the window goes
    int top;
};

class Placement : public testing::TestWithParam<PlacementCase> { };

TEST_P(Placement, keepsTheDesignedPlaceWhereTheWindowFits)
{
    const PlacementCase &c = GetParam();
    const Box placed = placeWithin(c.outer, c.workArea);
    EXPECT_EQ(placed.left, c.left);
    EXPECT_EQ(placed.top, c.top);
    EXPECT_EQ(placed.width, c.outer.width);
    EXPECT_EQ(placed.height, c.outer.height);
}

constexpr Box designed = brontavi::design::window.outer; // 216, 114, 514 x 205

INSTANTIATE_TEST_SUITE_P(Table, Placement,
    testing::Values(PlacementCase {"largeScreen", designed, {0, 0, 1920, 1080}, 216, 114},
        // Exactly fits: right edge on the work area's edge.
        PlacementCase {"fitsExactly", designed, {0, 0, 730, 319}, 216, 114},
        PlacementCase {"oneTooNarrow", designed, {0, 0, 729, 319}, 215, 114},
        // 1024 x 600 at scale 1.5, in Qt's scaled pixels: 682 x 400.
        PlacementCase {"smallScreenAtScale1_5", designed, {0, 0, 682, 400}, 168, 114},
        // The same screen at 144 dpi, in device pixels: the window is 771 x 307.
        PlacementCase {"smallScreenAt144Dpi", {324, 171, 771, 307}, {0, 0, 1024, 600}, 253, 171},
        PlacementCase {"taskBarBelow", designed, {0, 0, 800, 300}, 216, 95},
        PlacementCase {"panelAbove", designed, {0, 150, 1024, 450}, 216, 150},
        PlacementCase {"panelLeft", designed, {300, 0, 1000, 768}, 300, 114},
        PlacementCase {"secondScreenRight", designed, {1920, 0, 1280, 1024}, 1920, 114},
        // Larger than the work area: the caption's corner stays on it.
        PlacementCase {"largerThanTheWorkArea", designed, {10, 20, 400, 150}, 10, 20}),
    CaseName());

} // namespace
