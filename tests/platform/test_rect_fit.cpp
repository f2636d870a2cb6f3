// Keeping rectangles inside bounds, integer and double forms.

#include "platform/RectFit.h"

#include <gtest/gtest.h>

#include <climits>
#include <ostream>

void PrintTo(const CRect& r, std::ostream* os) {
    *os << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}
void PrintTo(const DoubleRect& r, std::ostream* os) {
    *os << "(top " << r.top << ", bottom " << r.bottom << ", left " << r.left << ", right " << r.right << ")";
}

namespace {

struct IntCase {
    const char* what;
    CRect rect, bounds, expected;
};

TEST(FitRectInside, Cases) {
    const CRect b(0, 0, 100, 100);
    const IntCase cases[] = {
        // Wider by 100 with the left side not sticking out past the bound's
        // left: the left side moves in, then the rectangle is moved.
        {"wider, shrunk from the left, then moved", {0, 0, 300, 100}, {50, 20, 250, 400}, {50, 20, 250, 120}},
        {"larger both ways, shrunk from the right and bottom", {10, 10, 60, 60}, {0, 0, 40, 40}, {0, 0, 40, 40}},
        {"inside stays", {10, 20, 30, 40}, b, {10, 20, 30, 40}},
        {"equal stays", b, b, b},
        {"touching the edges stays", {0, 0, 10, 100}, b, {0, 0, 10, 100}},
        {"out to the left", {-30, 10, -10, 20}, b, {0, 10, 20, 20}},
        {"out to the right", {90, 10, 130, 20}, b, {60, 10, 100, 20}},
        {"out above", {10, -5, 20, 5}, b, {10, 0, 20, 10}},
        {"out below", {10, 95, 20, 120}, b, {10, 75, 20, 100}},
        {"out at a corner", {-10, 150, 20, 170}, b, {0, 80, 30, 100}},
        {"taller only, top sticks out", {10, -50, 20, 150}, b, {10, 0, 20, 100}},
        {"taller only, top inside", {10, 30, 20, 250}, b, {10, 0, 20, 100}},
        {"wider, both sides out", {-50, 10, 150, 20}, b, {0, 10, 100, 20}},
        {"reversed rectangle is normalised", {20, 20, 10, 10}, b, {10, 10, 20, 20}},
        {"reversed bounds are normalised", {10, 10, 20, 20}, {100, 100, 0, 0}, {10, 10, 20, 20}},
        {"reversed and outside", {-10, 30, -40, 10}, b, {0, 10, 30, 30}},
        // An empty rectangle outside the bounds is moved in as well.
        {"empty rectangle outside", {150, 10, 150, 20}, b, {100, 10, 100, 20}},
        {"point outside", {-5, -5, -5, -5}, b, {0, 0, 0, 0}},
        {"empty rectangle inside stays", {50, 50, 50, 50}, b, {50, 50, 50, 50}},
        // Spans and moves beyond the range of int arithmetic.
        {"spanning all ints", {INT_MIN, 0, INT_MAX, 10}, {-100, 0, 100, 10}, {-100, 0, 100, 10}},
        {"moved across the whole range", {INT_MAX - 10, 0, INT_MAX, 5}, {INT_MIN, 0, INT_MIN + 20, 5},
         {INT_MIN + 10, 0, INT_MIN + 20, 5}},
    };
    for (const auto& c : cases) {
        CRect r = c.rect, bounds = c.bounds;
        FitRectInside(r, bounds);
        EXPECT_EQ(r, c.expected) << c.what;
        CRect normalised = c.bounds;
        normalised.NormalizeRect();
        EXPECT_EQ(bounds, normalised) << c.what;
        // Whatever went in, the result lies inside the bounds.
        EXPECT_TRUE(r.left >= bounds.left && r.right <= bounds.right && r.top >= bounds.top &&
                    r.bottom <= bounds.bottom)
            << c.what;
    }
}

struct DoubleCase {
    const char* what;
    DoubleRect rect, bounds, expected;  // top, bottom, left, right
};

TEST(FitDoubleRectInside, Cases) {
    const DoubleRect b{0, 10, 0, 10};
    const DoubleCase cases[] = {
        {"same size shifted right by 5: moved back", {0, 10, 5, 15}, b, b},
        // Wider by 2: the excess is 2.001 and only the right side sticks
        // out; the vertical excess 0.001 finds no side out.
        {"wider by 2, right side out", {0, 10, 0, 12}, b, {0, 10, 0, 9.999}},
        {"inside stays", {2, 3, 4, 5}, b, {2, 3, 4, 5}},
        {"equal stays", b, b, b},
        {"larger both ways, left and top out", {-2, 12, -3, 11}, b, {0.001, 10, 0.001, 10}},
        {"taller only, equal width stays at full width", {-5, 15, 0, 10}, b, {0.001, 10, 0, 10}},
        {"smaller, out above and to the left", {-20, -15, -8, -3}, b, {0, 5, 0, 5}},
        {"smaller, out below and to the right", {8, 12, 9.5, 10.5}, b, {6, 10, 9, 10}},
        {"reversed rectangle is normalised", {5, 3, 8, 2}, b, {3, 5, 2, 8}},
        {"reversed bounds are normalised", {3, 5, 2, 8}, {10, 0, 10, 0}, {3, 5, 2, 8}},
    };
    for (const auto& c : cases) {
        DoubleRect r = c.rect, bounds = c.bounds;
        FitDoubleRectInside(r, bounds);
        // 2.001 - 2 is not exactly 0.001 in doubles.
        constexpr double kEps = 1e-9;
        EXPECT_NEAR(r.top, c.expected.top, kEps) << c.what;
        EXPECT_NEAR(r.bottom, c.expected.bottom, kEps) << c.what;
        EXPECT_NEAR(r.left, c.expected.left, kEps) << c.what;
        EXPECT_NEAR(r.right, c.expected.right, kEps) << c.what;
        EXPECT_TRUE(r.left >= bounds.left && r.right <= bounds.right && r.top >= bounds.top &&
                    r.bottom <= bounds.bottom)
            << c.what;
        EXPECT_LE(bounds.top, bounds.bottom) << c.what;
        EXPECT_LE(bounds.left, bounds.right) << c.what;
    }
}

TEST(DoubleRect, OffsetMovesAllFourSides) {
    DoubleRect r{1.5, 4.0, -2.0, 3.25};
    r.Offset(0.5, -1.0);
    EXPECT_EQ(r, (DoubleRect{0.5, 3.0, -1.5, 3.75}));
    EXPECT_DOUBLE_EQ(r.Width(), 5.25);
    EXPECT_DOUBLE_EQ(r.Height(), 2.5);
}

}  // namespace
