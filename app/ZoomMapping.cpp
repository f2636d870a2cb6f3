/*
 * Converts between zoom slider positions, the magnification shown and a view's scale, each
 * function one closed formula over the slide's pixel size, the maximum magnification M and the
 * scan magnification, returning a fixed value where a divisor would be zero.
 */
#include "app/ZoomMapping.h"

namespace lumavo::app::zoom {

float MaxMagnification(float pixelSize)
{
    // A pixel size of 0 would divide by zero; such a slide gets the default M of 100.
    if (pixelSize == 0.0f)
        return kDefaultMaxMagnification;
    // For example, a pixel size of 0.0001 gives 0.01 / 0.0001 = 100.
    return static_cast<float>(0.01 / pixelSize);
}

float PositionForMagnification(double magnification, float maxMagnification)
{
    if (maxMagnification == 0.0f)
        return 0.0f;
    double position = magnification * kSliderMax / maxMagnification;
    if (!(position >= 0.0))
        position = 0.0;  // negative or not a number
    if (position > kSliderMax)
        position = kSliderMax;
    return static_cast<float>(position);
}

double MagnificationForPosition(float position, float maxMagnification)
{
    // 0.00025 is 1 / 4000, so position 4000 gives M; at M = 100, position 2000 gives 50.
    return maxMagnification * position * 0.00025;
}

double ViewScaleForPosition(float position, float maxMagnification, float pixelSize, int scanMagnification)
{
    if (scanMagnification <= 0)
        return 0.0;
    // Example: M 100, position 4000, pixel size 0.0001 and scan 40 give 100 x 0.0001 x 10000 / 40
    // = 2.5.
    return maxMagnification * position * 0.00025 * pixelSize * 10000 / scanMagnification;
}

double MagnificationForViewScale(double viewScale, int scanMagnification, float pixelSize)
{
    if (pixelSize == 0.0f)
        return 0.0;
    return viewScale * scanMagnification * 0.0001 / pixelSize;
}

double FullResolutionMagnification(int scanMagnification, float pixelSize)
{
    return MagnificationForViewScale(1.0, scanMagnification, pixelSize);
}

bool IsBeyondFullResolution(double shownMagnification, int scanMagnification, float pixelSize)
{
    if (pixelSize == 0.0f)
        return false;
    // Example: scan 40 at pixel size 0.0001 has full resolution at 40, so the field turns red from
    // 40.005.
    return shownMagnification >= FullResolutionMagnification(scanMagnification, pixelSize) + kOverResolutionMargin;
}

float ArrowStep(float maxMagnification)
{
    const float step = static_cast<float>(maxMagnification * 0.01);
    // At M = 100 the step is exactly 1; any smaller M is raised to 1.
    return step < 1.0f ? 1.0f : step;
}

const char* MagnificationFormat() { return "%2.2f x"; }

}  // namespace lumavo::app::zoom
