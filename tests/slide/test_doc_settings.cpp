// The document's image settings as one value, and what of them reaches the
// filters.

#include "slide/FarrowDoc.h"

#include <gtest/gtest.h>

namespace {

// A default document's settings equal a value-initialised ImageSettings, every flag off and every
// value and channel zero; yet the filter settings derived from it report kChannelAll for contrast
// and brightness although the document's channels read 0.
TEST(DocImageSettings, ANewDocumentHasThemAllOff)
{
    const CFarrowDoc doc;
    EXPECT_EQ(doc.GetImageSettings(), ImageSettings{});
    EXPECT_FALSE(doc.m_bContrast || doc.m_bSharpness || doc.m_bBrightness || doc.m_bFlip || doc.m_bUpsideDown);
    // Or-ing the six values gives 0 only when each of them is 0, so one check covers them all.
    EXPECT_EQ(doc.m_nContrastValue | doc.m_nContrastChannel | doc.m_nSharpnessValue | doc.m_nSharpnessChannel |
                  doc.m_nBrightnessValue | doc.m_nBrightnessChannel,
              0);
    const FilterSettings f = doc.GetFilterSettings();
    EXPECT_FALSE(f.AnyEnabled());
    EXPECT_EQ(f.contrastChannel, kChannelAll);
    EXPECT_EQ(f.brightnessChannel, kChannelAll);
}

// Each case changes one member of the document's settings, then compares every field of the
// derived filter settings with a default FilterSettings carrying just the expected change.
TEST(DocImageSettings, EachFilterSettingReachesTheFilters)
{
    struct Case {
        const char* name;
        void (*set)(ImageSettings&);
        FilterSettings want;
    };
    // Builds an expected value: a default FilterSettings with one lambda's change applied to it.
    const auto filters = [](auto change) {
        FilterSettings f;
        change(f);
        return f;
    };
    const Case cases[] = {
        {"contrast on", [](ImageSettings& s) { s.m_bContrast = true; },
         filters([](FilterSettings& f) { f.contrast = true; })},
        {"contrast value", [](ImageSettings& s) { s.m_nContrastValue = -73; },
         filters([](FilterSettings& f) { f.contrastValue = -73; })},
        {"contrast channel", [](ImageSettings& s) { s.m_nContrastChannel = kChannelGreen; },
         filters([](FilterSettings& f) { f.contrastChannel = kChannelGreen; })},
        {"sharpness on", [](ImageSettings& s) { s.m_bSharpness = true; },
         filters([](FilterSettings& f) { f.sharpness = true; })},
        {"sharpness value", [](ImageSettings& s) { s.m_nSharpnessValue = 180; },
         filters([](FilterSettings& f) { f.sharpnessValue = 180; })},
        {"brightness on", [](ImageSettings& s) { s.m_bBrightness = true; },
         filters([](FilterSettings& f) { f.brightness = true; })},
        {"brightness value", [](ImageSettings& s) { s.m_nBrightnessValue = 55; },
         filters([](FilterSettings& f) { f.brightnessValue = 55; })},
        {"brightness channel", [](ImageSettings& s) { s.m_nBrightnessChannel = kChannelBlue; },
         filters([](FilterSettings& f) { f.brightnessChannel = kChannelBlue; })},
        // The sharpness filter works on every channel, and the display
        // switches are no filters.
        {"sharpness channel", [](ImageSettings& s) { s.m_nSharpnessChannel = kChannelRed; }, FilterSettings{}},
        {"flip", [](ImageSettings& s) { s.m_bFlip = true; }, FilterSettings{}},
        {"upside down", [](ImageSettings& s) { s.m_bUpsideDown = true; }, FilterSettings{}},
    };
    for (const Case& c : cases) {
        CFarrowDoc doc;
        // On a non-const document GetImageSettings hands back a reference, so the change lands in
        // the document's own members and must show in GetFilterSettings.
        c.set(doc.GetImageSettings());
        const FilterSettings got = doc.GetFilterSettings();
        EXPECT_EQ(got.contrast, c.want.contrast) << c.name;
        EXPECT_EQ(got.contrastValue, c.want.contrastValue) << c.name;
        EXPECT_EQ(got.contrastChannel, c.want.contrastChannel) << c.name;
        EXPECT_EQ(got.sharpness, c.want.sharpness) << c.name;
        EXPECT_EQ(got.sharpnessValue, c.want.sharpnessValue) << c.name;
        EXPECT_EQ(got.brightness, c.want.brightness) << c.name;
        EXPECT_EQ(got.brightnessValue, c.want.brightnessValue) << c.name;
        EXPECT_EQ(got.brightnessChannel, c.want.brightnessChannel) << c.name;
        // Even the cases that leave the filters at their defaults must change the settings value,
        // so the sharpness channel, flip and upside-down are stored though no filter sees them.
        EXPECT_NE(doc.GetImageSettings(), ImageSettings{}) << c.name;
    }
}

// SetImageSettings writes the whole value into the document's members and GetImageSettings reads
// them back, so settings pass between documents as one value; a member set directly shows in the
// value, and setting {} turns everything off again.
TEST(DocImageSettings, CopiedAndResetAsOneValue)
{
    ImageSettings s;
    s.m_bContrast = true;
    s.m_nContrastValue = 40;
    s.m_nSharpnessChannel = kChannelGreen;
    s.m_bUpsideDown = true;
    CFarrowDoc doc;
    doc.SetImageSettings(s);
    EXPECT_TRUE(doc.m_bContrast);
    EXPECT_EQ(doc.m_nContrastValue, 40);
    EXPECT_EQ(doc.m_nSharpnessChannel, kChannelGreen);
    EXPECT_TRUE(doc.m_bUpsideDown);
    // Members that s left at their defaults come through as defaults too.
    EXPECT_FALSE(doc.m_bFlip);
    CFarrowDoc other;
    other.SetImageSettings(doc.GetImageSettings());
    EXPECT_EQ(other.GetImageSettings(), s);
    other.m_bFlip = true;  // the members are the value's
    EXPECT_TRUE(other.GetImageSettings().m_bFlip);
    EXPECT_NE(other.GetImageSettings(), s);
    doc.SetImageSettings({});
    EXPECT_EQ(doc.GetImageSettings(), ImageSettings{});
}

}  // namespace
