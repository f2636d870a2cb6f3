#pragma once
// CQL_Engine: the TMAP builder behind CQL_Interface::CreateTmapFile.
//
// It keeps the settings of a build between calls: the JPEG quality of every
// block it writes, the background grey that pre-fills render buffers, and
// the fill mode (background estimate and fill of uncovered areas). The
// build itself is not part of this library yet: CreateTmapFile answers
// KV_NO_MEMORY ("no builder") until the builder joins it.

#include "slide/KvTypes.h"

#include <cstdint>
#include <string>

// Enhancement of every output tile of a build (792 bytes in memory).
struct ql_enhance_info_tag {
    uint8_t contrastTables[768] = {};  // three 256-byte look-up tables
    int contrast = 0;                  // strength; 0 or less: no contrast step
    int contrastChannel = 0;
    int sharpen = 0;                   // strength; 0 or less: no sharpening
    int sharpenParam = 0;              // passed along, not used
    int brightness = 0;                // 0 or less: no brightness step
    int brightnessChannel = 0;
};

// Progress of a build: column, row, percentage 0 to 100; a result of 0 or
// below cancels the build.
using TmapProgressProc = int (*)(int column, int row, int percent);

class CQL_Engine {
public:
    static constexpr int kDefaultQuality = 75;
    static constexpr uint8_t kDefaultBackground = 255;

    CQL_Engine() = default;
    virtual ~CQL_Engine() = default;
    CQL_Engine(const CQL_Engine&) = delete;
    CQL_Engine& operator=(const CQL_Engine&) = delete;

    // Takes a quality from 1 to 100; any other value is ignored.
    void SetImgQuality(int quality);
    void SetBkColor(uint8_t grey) { m_background = grey; }
    void SetFillMode(bool fill) { m_fillMode = fill; }

    int ImgQuality() const { return m_quality; }
    uint8_t BkColor() const { return m_background; }
    bool FillMode() const { return m_fillMode; }

    // Builds a new TMAP from a region of source (see CQL_Interface).
    // Empty paths give KV_INVALID; otherwise KV_NO_MEMORY while no builder
    // is available.
    KV_RV CreateTmapFile(const std::string& source, const std::string& target, const KV_RECT* region,
                         const ql_enhance_info_tag* enhance, int magnification, TmapProgressProc progress);

private:
    int m_quality = kDefaultQuality;
    uint8_t m_background = kDefaultBackground;
    bool m_fillMode = true;
};
