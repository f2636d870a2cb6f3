// tmaptool render: a region of a slide through the document's synchronous
// rendering, written as a picture file.

#include "DocTestSupport.h"
#include "RenderCheck.h"
#include "TmaptoolRun.h"


#include <gtest/gtest.h>


namespace {

using tmaptoolrun::Load;
using tmaptoolrun::Render;
using tmaptoolrun::ToolRun;

// Each case pairs the tool's arguments with what the written picture should be: its level-0
// origin, the level's factor and its size, which is the rect's size divided by the factor, e.g.
// 800 x 600 at factor 2 gives 400 x 300.
struct RenderCase {
    const char* args;  // level, rect and layer
    int x0, y0, factor, level, layer, width, height;
};

// Each case runs the tool, loads the file it wrote, checks the size and compares the pixels with
// the sample's pattern; a nonzero layer is passed as a function that returns that layer at every
// point, since the whole rect lies inside the layers' area.
TEST(TmaptoolRender, WritesTheRegionAtTheLevel)
{
    const auto& sample = doctest::LayeredSample();
    testfiles::TempDir dir;
    const RenderCase cases[] = {
        {"--level 0 --rect 1000,800,640,480", 1000, 800, 1, 0, 0, 640, 480},
        {"--level 2 --rect 0,0,6000,4000", 0, 0, 4, 2, 0, 1500, 1000},
        {"--level 1 --rect 2400,1800,800,600 --layer 1", 2400, 1800, 2, 1, 1, 400, 300},
    };
    // Every case writes to the same output path and loads it right after its own run.
    for (const RenderCase& c : cases) {
        const std::string out = dir.Path("out.png");
        const ToolRun run = Render(dir, "'" + sample.path + "' " + c.args + " '" + out + "'");
        ASSERT_EQ(run.exitCode, 0) << c.args << ": " << run.err;
        const CDib picture = Load(out);
        ASSERT_EQ(picture.GetWidth(), c.width) << c.args;
        ASSERT_EQ(picture.GetHeight(), c.height) << c.args;
        // The layer-1 region lies inside the area of the extra layers.
        const samplecheck::Error e = rendercheck::Compare(
            picture, c.x0, c.y0, c.factor, c.level, 6000, 4000,
            c.layer ? std::function<int(int, int)>([&](int, int) { return c.layer; }) : std::function<int(int, int)>());
        EXPECT_TRUE(samplecheck::Close(e)) << c.args << ": mean " << e.mean << " max " << e.max;
    }
}

// Builds its own slide with the tool's make-sample command, 1600 x 1200 with 4 levels and the
// --cells pattern, discarding its output; std::system returning 0 means the command succeeded.
TEST(TmaptoolRender, TheCellsSampleShowsItsCellsSharpAtFullResolution)
{
    testfiles::TempDir dir;
    const std::string slide = dir.Path("CELLS.TMAP");
    const std::string make = std::string("'") + TMAPTOOL_PATH + "' make-sample '" + slide +
                             "' --width 1600 --height 1200 --levels 4 --frame 320x240 --quality 90 --cells"
                             " >/dev/null 2>&1";
    ASSERT_EQ(std::system(make.c_str()), 0);
    const struct {
        const char* args;
        int x0, y0, factor, level, width, height;
    } cases[] = {
        {"--level 0 --rect 384,768,192,96", 384, 768, 1, 0, 192, 96},
        {"--level 2 --rect 0,0,1600,1200", 0, 0, 4, 2, 400, 300},
    };
    for (const auto& c : cases) {
        const std::string out = dir.Path("out.png");
        const ToolRun run = Render(dir, "'" + slide + "' " + c.args + " '" + out + "'");
        ASSERT_EQ(run.exitCode, 0) << c.args << ": " << run.err;
        const CDib picture = Load(out);
        ASSERT_EQ(picture.GetWidth(), c.width) << c.args;
        ASSERT_EQ(picture.GetHeight(), c.height) << c.args;
        // Only width * 3 bytes of each row are copied, so got holds the rows back to back in the
        // layout the expected patterns are compared in.
        std::vector<uint8_t> got;
        for (int y = 0; y < picture.GetHeight(); ++y)
            got.insert(got.end(), picture.GetRow(y), picture.GetRow(y) + picture.GetWidth() * 3);
        // The expected pattern is computed twice, with cells and without; the render passes only
        // if it is close to the cells pattern (mean under 6) and at least 4 further from the
        // smooth one, so a blurred picture that sits between the two fails.
        const auto cells = samplecheck::Expected(c.width, c.height, c.x0, c.y0, c.factor, c.level, 0, true);
        const auto smooth = samplecheck::Expected(c.width, c.height, c.x0, c.y0, c.factor, c.level, 0, false);
        // The cells' pattern, not the smooth one.
        const samplecheck::Error e = samplecheck::Compare(got, cells);
        EXPECT_LT(e.mean, 6.0) << c.args << ": max " << e.max;
        EXPECT_GT(samplecheck::Compare(got, smooth).mean, e.mean + 4.0) << c.args;
    }
}

// Exit code 1 is for arguments that are missing or do not parse; 2 is for arguments that parse but
// the slide cannot meet: a level past its last, a rect under one pixel at its level (4 / 8 rounds
// to 0 at level 3), or a file that does not exist.
TEST(TmaptoolRender, RefusesBadArgumentsAndSlides)
{
    const auto& sample = doctest::LayeredSample();
    testfiles::TempDir dir;
    const std::string out = " '" + dir.Path("o.png") + "'";
    const std::string slide = "'" + sample.path + "' ";
    struct Case {
        std::string args;
        int exitCode;
    } cases[] = {
        {slide + "--rect 0,0,10,10" + out, 1},                 // no level
        {slide + "--level 0" + out, 1},                        // no rectangle
        {slide + "--level 0 --rect 0,0,10" + out, 1},          // three numbers
        {slide + "--level x --rect 0,0,10,10" + out, 1},
        {slide + "--level 0 --rect 0,0,0,10" + out, 1},        // empty
        {slide + "--level 5 --rect 0,0,100,100" + out, 2},     // the slide has levels 0 to 4
        {slide + "--level 3 --rect 0,0,4,4" + out, 2},         // less than one pixel at level 3
        {"'" + dir.Path("none.TMAP") + "' --level 0 --rect 0,0,10,10" + out, 2},
    };
    for (const Case& c : cases) {
        const ToolRun run = Render(dir, c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args << ": " << run.err;
    }
}

}  // namespace
