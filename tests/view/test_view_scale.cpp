// The scale of a slide view on its own (CViewZoom): its bounds for a
// client and a slide, the clamp, the level chosen for a scale, and a
// scale shown before that stands as it was.

#include "marks/DocumentAnnotations.h"
#include "slide/FarrowDoc.h"
#include "view/ViewZoom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// A 4096 x 3072 slide of four levels (zoom step 2), scanned at 40x with a
// pixel size of 0.0001, in a client of 800 x 600.
class ViewZoomTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        doc.m_nImageWidth = 4096;
        doc.m_nImageHeight = 3072;
        doc.m_nLevels = 4;
        doc.m_nZoomStep = 2;
        doc.m_pLevelFactors = {1, 2, 4, 8};
        doc.m_fPixelSize = 0.0001f;
        doc.m_nMagnification = 40;
        doc.m_nCurLevel = 0;
        zoom.SetDocument(&doc);
    }

    CFarrowDoc doc{nullptr, std::make_unique<CDocumentAnnotations>()};
    CRect client{0, 0, 800, 600};
    CViewZoom zoom{[this] { return client; }};
};

TEST_F(ViewZoomTest, TheBoundsFollowTheClientAndTheShownMagnification)
{
    const double p = 0.0001f;  // the pixel size in single precision
    EXPECT_DOUBLE_EQ(zoom.FitScale(), 600.0 / 3072);
    // Shown magnifications 1 to 100.
    EXPECT_EQ(zoom.MinZoom(), p * 10000.0 / 40);
    EXPECT_EQ(zoom.MaxZoom(), p * 1000000.0 / 40);
    // A small client: the fit is the lowest scale.
    client = CRect(0, 0, 60, 40);
    EXPECT_DOUBLE_EQ(zoom.FitScale(), 40.0 / 3072);
    EXPECT_DOUBLE_EQ(zoom.MinZoom(), zoom.FitScale());
    // A client not laid out counts as one pixel.
    client = CRect();
    EXPECT_DOUBLE_EQ(zoom.FitScale(), 1.0 / 4096);
    // Without a pixel size the scale goes up to 100.
    doc.m_fPixelSize = 0.0f;
    EXPECT_EQ(zoom.MaxZoom(), 100.0);
    EXPECT_DOUBLE_EQ(zoom.MinZoom(), zoom.FitScale());
}

TEST_F(ViewZoomTest, AScaleIsBroughtWithinTheBounds)
{
    const double fit = 600.0 / 3072;
    const struct {
        double asked, expected;
    } cases[] = {
        {1.0, 1.0}, {5.0, zoom.MaxZoom()}, {0.001, zoom.MinZoom()}, {0.0, zoom.MinZoom()}, {-1.0, fit},
        {std::nan(""), fit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        EXPECT_DOUBLE_EQ(zoom.Clamp(c.asked), c.expected);
        EXPECT_DOUBLE_EQ(zoom.Set(c.asked), c.expected);
        EXPECT_DOUBLE_EQ(doc.m_dViewScale, c.expected);
    }
    // The upper bound wins where the bounds cross: a fit above it.
    client = CRect(0, 0, 100000, 100000);
    EXPECT_EQ(zoom.Clamp(-1.0), zoom.MaxZoom());
}

TEST_F(ViewZoomTest, TheLevelFollowsTheScale)
{
    for (const auto& [scale, level] :
         {std::pair{2.0, 0}, std::pair{0.5, 1}, std::pair{0.3, 1}, std::pair{0.26, 2}, std::pair{0.1, 3}}) {
        zoom.Set(scale);
        EXPECT_EQ(doc.m_nCurLevel, level) << scale;
    }
}

TEST_F(ViewZoomTest, ARecordedScaleStandsAndItsLevelIsThatOfTheClampedScale)
{
    EXPECT_DOUBLE_EQ(zoom.Set(5.0, CViewZoom::Given::Recorded), 5.0);
    EXPECT_DOUBLE_EQ(doc.m_dViewScale, 5.0);
    EXPECT_EQ(doc.m_nCurLevel, 0);
    // 0.001 is below the lowest scale, 0.025, which is shown at level 3.
    zoom.Set(0.001, CViewZoom::Given::Recorded);
    EXPECT_DOUBLE_EQ(doc.m_dViewScale, 0.001);
    EXPECT_EQ(doc.m_nCurLevel, 3);
    zoom.Set(0.5, CViewZoom::Given::Recorded);
    EXPECT_DOUBLE_EQ(doc.m_dViewScale, 0.5);
    EXPECT_EQ(doc.m_nCurLevel, 1);
}

TEST_F(ViewZoomTest, WithoutASlideNothingIsSet)
{
    doc.m_dViewScale = 0.75;
    doc.m_nImageWidth = 0;
    EXPECT_EQ(zoom.FitScale(), 0.0);
    EXPECT_EQ(zoom.Set(1.0), 0.0);
    EXPECT_EQ(doc.m_dViewScale, 0.75);

    CViewZoom lone([] { return CRect(0, 0, 800, 600); });
    EXPECT_EQ(lone.FitScale(), 0.0);
    EXPECT_EQ(lone.MaxZoom(), 100.0);
    EXPECT_EQ(lone.Set(1.0), 0.0);
}

}  // namespace
