// The zoom slider bar's mapping between position, magnification and view
// scale.

#include "app/ZoomMapping.h"

#include <QString>

#include <gtest/gtest.h>

#include <cmath>

using namespace lumavo::app::zoom;

namespace {

// Formats a magnification with the format string that `MagnificationFormat` returns, so the
// expected texts below (such as "40.00 x") check what the field shows.
QString shown(double magnification) { return QString::asprintf(MagnificationFormat(), magnification); }

TEST(ZoomMapping, MaximumMagnificationFromPixelSize) {
    // The expected values equal 0.01 divided by the pixel size (0.01 / 0.00025 = 40), and a zero
    // pixel size gets the same 100 as 0.0001.
    EXPECT_FLOAT_EQ(MaxMagnification(0.0001f), 100.0f);
    EXPECT_FLOAT_EQ(MaxMagnification(0.0f), 100.0f);
    EXPECT_FLOAT_EQ(MaxMagnification(0.00001f), 1000.0f);
    EXPECT_FLOAT_EQ(MaxMagnification(0.00025f), 40.0f);
}

TEST(ZoomMapping, PositionsAreClamped) {
    struct Case {
        double magnification;
        float max;
        float position;
        const char* text;
    };
    // The expected positions follow magnification x 4000 / max, clamped to 0..4000: 40 at max 100
    // gives 1600, 100 at max 1000 gives 400, 250 clamps to 4000, and -3 and NaN give 0.
    const Case cases[] = {
        {250.0, 100.0f, 4000.0f, "100.00 x"}, {-3.0, 100.0f, 0.0f, "0.00 x"},   {40.0, 100.0f, 1600.0f, "40.00 x"},
        {0.025, 100.0f, 1.0f, "0.03 x"},      {100.0, 1000.0f, 400.0f, "100.00 x"}, {NAN, 100.0f, 0.0f, "0.00 x"},
    };
    for (const Case& c : cases) {
        const float position = PositionForMagnification(c.magnification, c.max);
        EXPECT_FLOAT_EQ(position, c.position) << c.magnification;
        // Reading back position 1 at max 100 gives 0.025, which is shown rounded as "0.03 x".
        EXPECT_EQ(shown(MagnificationForPosition(position, c.max)), QString::fromLatin1(c.text)) << c.magnification;
    }
}

TEST(ZoomMapping, FortyTimesSlideAtTheUsualPixelSize) {
    const float p = 0.0001f;
    const int mag = 40;
    const float max = MaxMagnification(p);
    // View scale 1 reports 40: position 1600, "40.00 x", white.
    const double atOne = MagnificationForViewScale(1.0, mag, p);
    const float position = PositionForMagnification(atOne, max);
    EXPECT_FLOAT_EQ(position, 1600.0f);
    EXPECT_EQ(shown(MagnificationForPosition(position, max)), QStringLiteral("40.00 x"));
    EXPECT_FALSE(IsBeyondFullResolution(MagnificationForPosition(position, max), mag, p));
    // 1.01 reports 40.4 and turns the field red.
    const double beyond = MagnificationForViewScale(1.01, mag, p);
    EXPECT_NEAR(beyond, 40.4, 1e-5);
    EXPECT_TRUE(IsBeyondFullResolution(MagnificationForPosition(PositionForMagnification(beyond, max), max), mag, p));
    // A reading only slightly above the full-resolution 40 (40.003) still counts as within it,
    // while 40.01 does not.
    EXPECT_FALSE(IsBeyondFullResolution(40.003, mag, p));
    EXPECT_TRUE(IsBeyondFullResolution(40.01, mag, p));
    EXPECT_FALSE(IsBeyondFullResolution(39.5, mag, p));
    EXPECT_NEAR(FullResolutionMagnification(mag, p), 40.0, 1e-5);
}

TEST(ZoomMapping, ViewScaleIsFortyTimesMagnificationTimesScale) {
    // For any nonzero pixel size: position = 40 x scan magnification x scale.
    for (float p : {0.0001f, 0.00025f, 0.00005f}) {
        for (int mag : {10, 20, 40}) {
            for (double scale : {0.05, 0.5, 1.0}) {
                const float max = MaxMagnification(p);
                const float position = PositionForMagnification(MagnificationForViewScale(scale, mag, p), max);
                // Positions clamped at the top of the bar cannot satisfy the linear relation, so
                // they are skipped.
                if (position >= 4000.0f) continue;
                EXPECT_NEAR(position, 40.0 * mag * scale, 1e-2) << p << " " << mag << " " << scale;
                EXPECT_NEAR(ViewScaleForPosition(position, max, p, mag), scale, 1e-5);
            }
        }
    }
    // A scan magnification of 0 yields view scale 0 rather than a division by zero.
    EXPECT_EQ(ViewScaleForPosition(1600.0f, 100.0f, 0.0001f, 0), 0.0);
}

TEST(ZoomMapping, PixelSizeZeroHasNoFullResolutionLimit) {
    EXPECT_FALSE(IsBeyondFullResolution(100.0, 40, 0.0f));
    // Without a pixel size, no view scale can be derived, so 0 comes back.
    EXPECT_EQ(ViewScaleForPosition(4000.0f, 100.0f, 0.0f, 40), 0.0);
}

TEST(ZoomMapping, ArrowStep) {
    // The expected steps are a hundredth of the maximum, but never below 1 (40 gives 1).
    EXPECT_FLOAT_EQ(ArrowStep(100.0f), 1.0f);
    EXPECT_FLOAT_EQ(ArrowStep(1000.0f), 10.0f);
    EXPECT_FLOAT_EQ(ArrowStep(40.0f), 1.0f);
}

}  // namespace
