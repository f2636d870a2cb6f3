#pragma once
// The zoom slider bar's mapping between slider position and magnification.
//
// The slider runs from 1 to 4000; position 4000 stands for the maximum
// magnification M, which is 0.01 / pixel size of the bound slide (100 when
// the pixel size is 0). The magnification shown is M x position x 0.00025;
// the view scale for a position is that magnification x pixel size x 10000
// / scan magnification, and a view reports its scale back as the
// magnification scale x scan magnification x 0.0001 / pixel size. For the
// usual pixel size 0.0001, M is 100 and the magnification is the scan
// magnification times the view scale.

namespace lumavo::app::zoom {

inline constexpr int kSliderMin = 1;
inline constexpr int kSliderMax = 4000;
// A page of the slider (a click on its track): a fifth of the range,
// 799 positions, about 20 x at M = 100.
inline constexpr int SliderPageStep() { return (kSliderMax - kSliderMin) / 5; }
inline constexpr float kDefaultMaxMagnification = 100.0f;
// Scan magnifications a binding accepts.
inline constexpr int kMinScanMagnification = 1;
inline constexpr int kMaxScanMagnification = 400;
// How far above the full-resolution magnification the field turns red.
inline constexpr double kOverResolutionMargin = 0.005;

// M for a slide of this pixel size.
float MaxMagnification(float pixelSize);
// The position for magnification `magnification`, clamped to 0..4000.
float PositionForMagnification(double magnification, float maxMagnification);
// The magnification shown for a position.
double MagnificationForPosition(float position, float maxMagnification);
// The view scale for a position; 0 when the scan magnification is not
// positive (no scale can be formed).
double ViewScaleForPosition(float position, float maxMagnification, float pixelSize, int scanMagnification);
// The magnification a view shows at `viewScale`; 0 for a pixel size of 0.
double MagnificationForViewScale(double viewScale, int scanMagnification, float pixelSize);
// The magnification of full scan resolution (view scale 1); 0 for a pixel
// size of 0, which has no such limit.
double FullResolutionMagnification(int scanMagnification, float pixelSize);
// Whether the field shows the magnification as beyond full resolution.
bool IsBeyondFullResolution(double shownMagnification, int scanMagnification, float pixelSize);
// The step of the arrow labels, in positions: M x 0.01, at least 1.
float ArrowStep(float maxMagnification);
// The field's text: "%2.2f x".
const char* MagnificationFormat();

}  // namespace lumavo::app::zoom
