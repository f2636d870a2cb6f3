// The small controls: colour edit field, animated credits.

#include "app/SmallControls.h"
#include "res/ProgramResources.h"
#include "res/ResourceIds.h"

#include <gtest/gtest.h>

using namespace lumavo::app;

namespace {

// For each mix of read-only and enabled, the centre pixel must show the background just set, first
// red and then white, so a change of state never leaves the old colour painted.
TEST(ColorEdit, BackgroundRepaintsInEveryState) {
    CColorEdit edit;
    edit.resize(120, 24);
    EXPECT_EQ(edit.TextColor(), QColor(Qt::black));
    for (bool readOnly : {false, true}) {
        for (bool enabled : {true, false}) {
            edit.setReadOnly(readOnly);
            edit.setEnabled(enabled);
            edit.SetBkColor(QColor(255, 0, 0));
            QImage picture = edit.grab().toImage();
            // The centre pixel lies away from the edit field's frame.
            EXPECT_EQ(picture.pixelColor(picture.width() / 2, picture.height() / 2), QColor(255, 0, 0))
                << readOnly << enabled;
            edit.SetBkColor(QColor(Qt::white));
            picture = edit.grab().toImage();
            EXPECT_EQ(picture.pixelColor(picture.width() / 2, picture.height() / 2), QColor(Qt::white));
        }
    }
    edit.SetTextColor(QColor(0, 0, 255));
    // The text colour must reach the palette's Disabled group too, so a disabled field shows it.
    EXPECT_EQ(edit.palette().color(QPalette::Disabled, QPalette::Text), QColor(0, 0, 255));
}

// Counts pixels exactly equal to colour in rows top to bottom - 1, with the rows clamped to the
// picture.
int countColour(const QImage& picture, int top, int bottom, QColor colour) {
    int n = 0;
    for (int y = std::max(0, top); y < std::min(bottom, picture.height()); ++y)
        for (int x = 0; x < picture.width(); ++x) n += picture.pixelColor(x, y) == colour;
    return n;
}

TEST(CreditsStatic, TitlesHeadingsAndBodyLines) {
    // A leading \t makes a title line, \r a heading line, an empty line leaves a gap and the rest
    // are body lines; the test expects a 600 x 400 picture with titles in red and headings and
    // body in blue.
    const QImage picture = CCreditsStatic::RenderCredits(QStringLiteral("\tTitle\n\rHeading\n\nBody"));
    ASSERT_EQ(picture.size(), QSize(600, 400));
    const QFont title = CCreditsStatic::TitleFont(), heading = CCreditsStatic::HeadingFont(),
                body = CCreditsStatic::BodyFont();
    // The bands stack by font line height: title, heading, then one body-height gap for the empty
    // line, then the body line.
    const int titleEnd = QFontMetrics(title).height();
    const int headingEnd = titleEnd + QFontMetrics(heading).height();
    const int bodyStart = headingEnd + QFontMetrics(body).height();  // after the empty line's gap
    const QColor red(255, 0, 0), blue(0, 0, 255);
    EXPECT_GT(countColour(picture, 0, titleEnd, red), 0);
    EXPECT_EQ(countColour(picture, 0, titleEnd, blue), 0);
    EXPECT_GT(countColour(picture, titleEnd, headingEnd, blue), 0);
    EXPECT_EQ(countColour(picture, headingEnd, bodyStart, blue), 0);  // the empty line
    EXPECT_GT(countColour(picture, bodyStart, bodyStart + QFontMetrics(body).height(), blue), 0);
    // Every red pixel of the whole picture lies in the title band.
    EXPECT_EQ(countColour(picture, 0, 400, red), countColour(picture, 0, titleEnd, red));
}

// At 200 pixels high, Prepare puts the text at the bottom, y = 200, and each Animate moves it up
// one pixel.
TEST(CreditsStatic, ScrollsUpAndStartsOver) {
    CCreditsStatic credits;
    credits.resize(508, 200);
    credits.SetText(QStringLiteral("\tLumavo\nSlide viewer"));
    credits.Prepare();
    EXPECT_EQ(credits.TextY(), 200);
    credits.Animate();
    EXPECT_EQ(credits.TextY(), 199);
    // 601 moves in all take the text from 200 past -400, the 400-pixel height of the rendered
    // text.
    for (int i = 1; i < 200 + 401; ++i) credits.Animate();
    // It went below -400 and started again from the bottom.
    EXPECT_EQ(credits.TextY(), 200);
}

// The control is given the background bitmap's size, 1070 x 353, so every pixel can be compared
// with it.
TEST(CreditsStatic, TextIsAndedOntoTheBackgroundAboveTheVisibleLine) {
    CCreditsStatic credits;
    credits.resize(1070, 353);
    credits.SetText(QStringLiteral("\tLUMAVO\n\rViewer\nline one\nline two"));
    credits.Prepare();
    while (credits.TextY() != 100) credits.Animate();
    credits.Animate();  // this frame has the text's top at y = 100
    const QImage background =
        lumavo::res::programBitmap(lumavo::res::ids::program::AboutBackground).convertToFormat(QImage::Format_RGB32);
    const QImage& work = credits.WorkPicture();
    const QImage& text = credits.TextPicture();
    int lettered = 0;
    for (int y = 0; y < 353; ++y) {
        for (int x = 0; x < 1070; ++x) {
            const QRgb b = background.pixel(x, y);
            QRgb expected = b;
            // The text picture is placed from x = 160; rows 100 to 299 take its top 200 rows, and
            // every other pixel must equal the background.
            if (x >= 160 && x < 760 && y >= 100 && y < 300) {
                const QRgb t = text.pixel(x - 160, y - 100);
                // A bitwise AND per channel keeps the background under white text pixels and
                // darkens it under the letters.
                expected = qRgb(qRed(b) & qRed(t), qGreen(b) & qGreen(t), qBlue(b) & qBlue(t));
                lettered += t != qRgb(255, 255, 255);
            }
            ASSERT_EQ(work.pixel(x, y) & 0xFFFFFF, expected & 0xFFFFFF) << x << "," << y;
        }
    }
    EXPECT_GT(lettered, 0);
}

}  // namespace
