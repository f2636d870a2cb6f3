// tmaptool extract: builds, reports and refuses like the engine.

#include "ExportTestUtil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/wait.h>

using namespace exporttest;

namespace {

int RunTool(const std::string& args, std::string* out = nullptr)
{
    // The command goes through the shell, and stderr is merged so that messages reach the captured
    // text.
    const std::string cmd = std::string(TMAPTOOL_PATH) + " " + args + " 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p)
        return -1;
    char buf[512];
    std::string text;
    while (std::fgets(buf, sizeof buf, p))
        text += buf;
    const int status = ::pclose(p);
    if (out)
        *out = text;
    // -1 when popen failed or the tool did not exit normally; otherwise the tool's exit code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(TmaptoolExtract, BuildsARegionAndRefusesBadTargets)
{
    TempDir dir;
    const std::string src = MakeSlide(dir, "S.TMAP", SmallSlide(2000, 1500));
    std::string out;
    ASSERT_EQ(RunTool("extract " + src + " " + dir.Path("o.TMAP") +
                          " --rect 100,1300,200,1800 --magnification 20 --quality 60 --threads 2",
                      &out),
              0)
        << out;
    // The tool reports the size it built and the magnification with three decimals.
    EXPECT_NE(out.find("800x600 at 20.000X"), std::string::npos) << out;
    const tmapcheck::Slide s = tmapcheck::Check(dir.Path("o.TMAP"));
    ASSERT_EQ(s.error, "");
    EXPECT_EQ(s.width, 800);
    EXPECT_EQ(s.height, 600);
    EXPECT_EQ(s.magnification, 20);

    // Extracting into the source itself is refused with exit code 2, and the engine's code is
    // shown.
    EXPECT_EQ(RunTool("extract " + src + " " + src, &out), 2);
    EXPECT_NE(out.find("KV_RV 2"), std::string::npos) << out;
    // Argument errors give exit code 1: a rectangle of three numbers, or a quality of 0.
    EXPECT_EQ(RunTool("extract " + src + " " + dir.Path("p.TMAP") + " --rect 1,2,3", &out), 1);
    EXPECT_EQ(RunTool("extract " + src + " " + dir.Path("p.TMAP") + " --quality 0", &out), 1);
    // The refused runs left the source a valid slide.
    EXPECT_EQ(tmapcheck::Check(src).error, "");
}
