#pragma once
// The image settings of a slide document as one value: the three filters
// the views apply to what they show (contrast -100..100, sharpness
// 0..200, brightness -100..100, each on a channel: 0 all, 1 red, 2 green,
// 3 blue) and the two display switches (mirrored top to bottom, turned by
// 180 degrees; never on together). All are 0 for a new document. The
// mark-information file saves and restores them; a view copies, compares
// or resets them as a whole.

#include "platform/ImageFilters.h"
#include "slide/SlideMirror.h"

struct ImageSettings {
    bool m_bContrast = false;
    int m_nContrastValue = 0;
    int m_nContrastChannel = 0;
    bool m_bSharpness = false;
    int m_nSharpnessValue = 0;
    int m_nSharpnessChannel = 0;
    bool m_bBrightness = false;
    int m_nBrightnessValue = 0;
    int m_nBrightnessChannel = 0;
    bool m_bFlip = false;
    bool m_bUpsideDown = false;

    // The filter settings as the filters take them.
    FilterSettings GetFilterSettings() const
    {
        FilterSettings s;
        s.contrast = m_bContrast;
        s.contrastValue = m_nContrastValue;
        s.contrastChannel = m_nContrastChannel;
        s.sharpness = m_bSharpness;
        s.sharpnessValue = m_nSharpnessValue;
        s.brightness = m_bBrightness;
        s.brightnessValue = m_nBrightnessValue;
        s.brightnessChannel = m_nBrightnessChannel;
        return s;
    }

    // How the display switches mirror the slide on the screen.
    SlideMirror Mirror() const { return SlideMirror(m_bFlip, m_bUpsideDown); }

    bool operator==(const ImageSettings&) const = default;
};
