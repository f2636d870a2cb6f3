// Areas of marks: the shapes' formulas, the freehand pixel count and the
// segment walk behind it.

#include "marks/DrawObj.h"
#include "marks/MarkArea.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<CPoint> Segment(CPoint a, CPoint b, int capacity = 1000)
{
    std::vector<CPoint> out(static_cast<size_t>(capacity > 0 ? capacity : 1));
    const int n = RasterizeSegment(a, b, out.data(), capacity);
    if (n < 0)
        return {CPoint(-999, -999)};
    out.resize(static_cast<size_t>(n));
    return out;
}

TEST(RasterizeSegment, WorkedCases)
{
    using P = std::vector<CPoint>;
    struct Case {
        CPoint a, b;
        P points;
    };
    const Case cases[] = {
        {{0, 0}, {5, 2}, P{{1, 0}, {2, 0}, {3, 1}, {4, 1}}},
        {{0, 0}, {0, 0}, P{}},
        {{3, 3}, {4, 4}, P{}},                       // neighbours: nothing between
        {{2, 5}, {2, 9}, P{{2, 6}, {2, 7}, {2, 8}}},  // vertical
        {{2, 9}, {2, 5}, P{{2, 8}, {2, 7}, {2, 6}}},
        {{7, 1}, {3, 1}, P{{6, 1}, {5, 1}, {4, 1}}},  // horizontal, backwards
        {{7, 1}, {6, 1}, P{}},
        {{11, 1}, {1, 11}, P{{10, 2}, {9, 3}, {8, 4}, {7, 5}, {6, 6}, {5, 7}, {4, 8}, {3, 9}, {2, 10}}},
        {{0, 0}, {2, 5}, P{{0, 1}, {0, 2}, {1, 3}, {1, 4}}},  // y is the longer axis
        // Backwards from a positive start: the step is held in single
        // precision, so 10 - 3 x (1/3) truncates to 9.
        {{10, 0}, {7, 9}, P{{9, 1}, {9, 2}, {9, 3}, {8, 4}, {8, 5}, {8, 6}, {7, 7}, {7, 8}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.a.x << "," << c.a.y << ")->(" << c.b.x << "," << c.b.y << ")");
        EXPECT_EQ(Segment(c.a, c.b), c.points);
    }
}

TEST(RasterizeSegment, CapacityBoundsTheManhattanLength)
{
    std::vector<CPoint> out(8, CPoint(-1, -1));
    // |dx| + |dy| = 7 < 8: fits.
    EXPECT_EQ(RasterizeSegment(CPoint(0, 0), CPoint(4, 3), out.data(), 8), 3);
    // |dx| + |dy| = 8 reaches the capacity: refused, nothing written.
    std::fill(out.begin(), out.end(), CPoint(-1, -1));
    EXPECT_EQ(RasterizeSegment(CPoint(0, 0), CPoint(5, 3), out.data(), 8), -1);
    EXPECT_EQ(out[0], CPoint(-1, -1));
    // Extreme coordinates do not overflow the length check.
    EXPECT_EQ(RasterizeSegment(CPoint(INT32_MIN, 0), CPoint(INT32_MAX, 0), out.data(), 8), -1);
}

TEST(PolygonPixelArea, WorkedOutlines)
{
    const std::vector<CPoint> square = {{1, 1}, {11, 1}, {11, 11}, {1, 11}};
    const std::vector<CPoint> triangle = {{1, 1}, {11, 1}, {1, 11}};
    EXPECT_EQ(PolygonPixelArea(CRect(0, 0, 12, 12), square.data(), 4), 102.0);
    EXPECT_EQ(PolygonPixelArea(CRect(0, 0, 12, 12), triangle.data(), 3), 52.0);
    // The bounds only place the cells: the same outline in larger bounds.
    EXPECT_EQ(PolygonPixelArea(CRect(-100, -50, 400, 300), square.data(), 4), 102.0);
    // Direction of travel does not matter.
    const std::vector<CPoint> reversed = {{1, 11}, {11, 11}, {11, 1}, {1, 1}};
    EXPECT_EQ(PolygonPixelArea(CRect(0, 0, 12, 12), reversed.data(), 4), 102.0);
}

TEST(PolygonPixelArea, DegenerateInputsGiveZero)
{
    const std::vector<CPoint> pts = {{1, 1}, {11, 1}, {11, 11}, {1, 11}};
    EXPECT_EQ(PolygonPixelArea(CRect(0, 0, 0, 12), pts.data(), 4), 0.0);   // no width
    EXPECT_EQ(PolygonPixelArea(CRect(0, 12, 12, 0), pts.data(), 4), 0.0);  // inverted
    EXPECT_EQ(PolygonPixelArea(CRect(0, 0, 12, 12), pts.data(), 2), 0.0);  // two points
    EXPECT_EQ(PolygonPixelArea(CRect(0, 0, 12, 12), pts.data(), 0), 0.0);
    EXPECT_EQ(PolygonPixelArea(CRect(0, 0, 12, 12), nullptr, 4), 0.0);
}

TEST(PolygonPixelArea, PointsOutsideTheBoundsMarkNothingOutsideThem)
{
    // Part of the outline lies outside the bounds: only cells inside count,
    // and nothing is written beyond the bounds (the sanitizer build checks).
    const std::vector<CPoint> pts = {{-5, 2}, {8, 2}, {8, 30}, {-5, 30}};
    const double area = PolygonPixelArea(CRect(0, 0, 20, 20), pts.data(), 4);
    // Row 2 holds cells 0..8 (nine adjacent boundary cells: 5 entries);
    // rows 3..20 hold the single right edge cell at x = 8 (1 each); the
    // bottom and left edges lie outside.
    EXPECT_EQ(area, 5.0 + 18.0);
    // Also with bounds that span the whole int range.
    const std::vector<CPoint> square = {{1, 1}, {11, 1}, {11, 11}, {1, 11}};
    EXPECT_EQ(PolygonPixelArea(CRect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX), square.data(), 4), 102.0);
}

TEST(PolygonPixelArea, LargeOutlinesCostTheirLengthNotTheirArea)
{
    // A 60000 x 60000 square: a grid would need 3.6 GB.
    const std::vector<CPoint> square = {{1, 1}, {60001, 1}, {60001, 60001}, {1, 60001}};
    // Rows 2..60000: 60000 each; the top and bottom rows: 30001 each.
    EXPECT_EQ(PolygonPixelArea(CRect(0, 0, 60002, 60002), square.data(), 4), 59999.0 * 60000.0 + 2 * 30001.0);
}

TEST(PolygonPixelArea, AbsurdlyLongOutlinesGiveZero)
{
    // Far beyond any outline a user draws: refused like an allocation failure.
    const std::vector<CPoint> pts = {{0, 0}, {2000000000, 0}, {2000000000, 2000000000}, {0, 2000000000}};
    EXPECT_EQ(PolygonPixelArea(CRect(0, 0, 2000000000, 2000000000), pts.data(), 4), 0.0);
}

TEST(ComputeArea, ShapesTable)
{
    struct Case {
        int shape;
        CRect rect;
        double area;
    };
    const Case cases[] = {
        {kShapeCircle, {0, 0, 100, 100}, 7853.981625},
        {kShapeCircle, {100, 100, 0, 0}, 7853.981625},  // normalised first
        {kShapeEllipse, {10, 20, 50, 40}, 800 * 0.7853981625},
        {kShapeRectangle, {0, 0, 50000, 50000}, 2500000000.0},
        {kShapeRectangle, {30, 40, 10, 10}, 600.0},
        {kShapeArrowLine, {0, 0, 300, 200}, 0.0},
        {kShapeFreehand, {0, 0, 300, 200}, 0.0},  // no points
        {kShapeRectangle, {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, 4294967295.0 * 4294967295.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "shape " << c.shape);
        CDrawRect mark(c.rect);
        mark.m_nShape = c.shape;
        EXPECT_DOUBLE_EQ(mark.ComputeArea(), c.area);
        EXPECT_DOUBLE_EQ(mark.m_dArea, c.area);
    }
}

TEST(ComputeArea, FreehandMarks)
{
    CDrawRect mark(CRect(1, 1, 1, 1));
    mark.m_nShape = kShapeFreehand;
    for (CPoint p : {CPoint(1, 1), CPoint(11, 1), CPoint(11, 11), CPoint(1, 11)})
        mark.AddPoint(p);
    EXPECT_EQ(mark.m_rcMark, CRect(0, 0, 12, 12));
    EXPECT_EQ(mark.ComputeArea(), 102.0);

    CDrawRect two(CRect(1, 1, 1, 1));
    two.m_nShape = kShapeFreehand;
    two.AddPoint(CPoint(5, 5));
    two.AddPoint(CPoint(50, 40));
    EXPECT_EQ(two.ComputeArea(), 0.0);
}

TEST(ComputeArea, AreaText)
{
    EXPECT_EQ(MarkAreaText(7853.981625), "Area: 7854 pixel(s)");
    EXPECT_EQ(MarkAreaText(0.0), "Area: 0 pixel(s)");
    EXPECT_EQ(MarkAreaText(2500000000.0), "Area: 2500000000 pixel(s)");
    EXPECT_EQ(MarkAreaText(102.0), "Area: 102 pixel(s)");
}

}  // namespace
