// The run's sample slides: a copy from the fixture folder is the slide
// that would have been made, and anything else is made in place.

#include "slide/TmapFormat.h"
#include "support/SampleSlides.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using testsupport::FixtureCatalogue;
using testsupport::ProvideSampleSlide;
using testsupport::TempDir;

std::vector<char> Bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The index and every data file of two slides hold the same bytes.
void ExpectSameSlide(const std::string& a, const std::string& b, int dataFiles)
{
    EXPECT_EQ(Bytes(a), Bytes(b));
    for (int k = 0; k < dataFiles; ++k) {
        SCOPED_TRACE(k);
        const std::vector<char> bytes = Bytes(tmap::DataFileName(a, k));
        EXPECT_FALSE(bytes.empty());
        EXPECT_EQ(bytes, Bytes(tmap::DataFileName(b, k)));
    }
    EXPECT_FALSE(std::filesystem::exists(tmap::DataFileName(b, dataFiles)));
}

class SampleSlides : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* earlier = std::getenv(testsupport::kFixtureSlidesVariable);
        m_earlier = earlier ? earlier : "";
        m_hadEarlier = earlier != nullptr;
    }
    void TearDown() override
    {
        if (m_hadEarlier)
            ::setenv(testsupport::kFixtureSlidesVariable, m_earlier.c_str(), 1);
        else
            ::unsetenv(testsupport::kFixtureSlidesVariable);
    }
    void UseFixtures(const std::string& folder) { ::setenv(testsupport::kFixtureSlidesVariable, folder.c_str(), 1); }

    TempDir dir;

private:
    std::string m_earlier;
    bool m_hadEarlier = false;
};

TEST_F(SampleSlides, ACopyOfTheFixtureIsTheSlideThatWouldBeMade)
{
    const std::string fixtures = dir.Path("fixtures");
    std::string why;
    ASSERT_TRUE(testsupport::MakeFixtureSlides(fixtures, &why)) << why;
    UseFixtures(fixtures);

    // The smallest slide of the catalogue, copied under another name.
    const sample::SampleOptions options = FixtureCatalogue().back();
    sample::SampleResult copied, made;
    ASSERT_EQ(ProvideSampleSlide(dir.Path("COPY.TMAP"), options, &copied, &why), KV_OK) << why;
    ASSERT_EQ(sample::MakeSampleSlide(dir.Path("MADE.TMAP"), options, &made, &why), KV_OK) << why;
    EXPECT_TRUE(copied == made);
    ExpectSameSlide(dir.Path("MADE.TMAP"), dir.Path("COPY.TMAP"), made.dataFiles);

    // The copy is the test's own: changing it leaves the fixture alone.
    { std::ofstream(dir.Path("COPY.TMAP"), std::ios::binary | std::ios::trunc) << "changed"; }
    sample::SampleResult again;
    ASSERT_EQ(ProvideSampleSlide(dir.Path("AGAIN.TMAP"), options, &again, &why), KV_OK) << why;
    ExpectSameSlide(dir.Path("MADE.TMAP"), dir.Path("AGAIN.TMAP"), made.dataFiles);
}

TEST_F(SampleSlides, SlidesTheFixturesLackAreMadeInPlace)
{
    sample::SampleOptions options;
    options.width = 700;
    options.height = 500;
    options.levels = 2;
    options.frameWidth = 320;
    options.frameHeight = 240;
    sample::SampleResult provided, made;
    std::string why;

    // No fixture folder, a folder without the slide, one whose slide was
    // never finished (no result written): each time the slide is made.
    const std::string unfinished = dir.Path("unfinished");
    std::filesystem::create_directories(unfinished);
    for (const std::string& folder : {std::string(), dir.Path("missing"), unfinished}) {
        SCOPED_TRACE(folder);
        if (folder.empty())
            ::unsetenv(testsupport::kFixtureSlidesVariable);
        else
            UseFixtures(folder);
        const std::string path = dir.Path("P.TMAP");
        ASSERT_EQ(ProvideSampleSlide(path, options, &provided, &why), KV_OK) << why;
        ASSERT_EQ(sample::MakeSampleSlide(dir.Path("M.TMAP"), options, &made, &why), KV_OK) << why;
        EXPECT_TRUE(provided == made);
        ExpectSameSlide(dir.Path("M.TMAP"), path, made.dataFiles);
    }

    // Bad options are refused with the maker's reason, fixtures or not.
    options.levels = 0;
    why.clear();
    EXPECT_EQ(ProvideSampleSlide(dir.Path("BAD.TMAP"), options, nullptr, &why), KV_INVALID);
    EXPECT_FALSE(why.empty());
}

}  // namespace
