#pragma once
// CQL_Interface: the TMAP container interface.
//
// A short-lived object for one task: read or write a TMAP index file, open
// a slide's data files and decode its overview, estimate a picture's
// background grey, read the grid of a folder of camera frames, or build a
// new TMAP from a region of a slide (through its builder engine, which it
// creates on first use and owns).
//
// Paths are UTF-8 std::strings. Result codes are KV_RV (slide/KvTypes.h).

#include "platform/DataFile.h"
#include "platform/Dib.h"
#include "slide/KvTypes.h"
#include "slide/TmapFormat.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

class CHttpDownload;
class CFtpDownload;
namespace lumavo::net {
class IByteRangeReader;
}

// The TMAP builder (export/QL_Engine.h). A CQL_Interface creates one on
// first use of a builder setting or of CreateTmapFile and owns it. Those
// members are defined in lumavo_export beside the engine, so a program
// that never builds a TMAP links without it.
class CQL_Engine;

// Enhancement of every output tile of a build (792 bytes in memory).
struct ql_enhance_info_tag {
    uint8_t contrastTables[768] = {};  // three 256-byte look-up tables
    int contrast = 0;                  // strength; 0 or less: no contrast step
    int contrastChannel = 0;
    int sharpen = 0;       // strength; 0 or less: no sharpening
    int sharpenParam = 0;  // passed along, not used
    int brightness = 0;    // 0 or less: no brightness step
    int brightnessChannel = 0;
};

// Progress of a build: column, row, percentage 0 to 100; a result of 0 or
// below cancels the build.
using TmapProgressProc = int (*)(int column, int row, int percent);

// Deletes an engine through the function its creator supplied, so this
// library never needs the engine's definition.
struct CQL_EngineDeleter {
    void (*destroy)(CQL_Engine*) = nullptr;
    void operator()(CQL_Engine* engine) const
    {
        if (destroy)
            destroy(engine);
    }
};

// Parameters of a folder of camera frames. FindRowAndCol fills columns,
// rows, magnification and suffixValue and reads frameFileType; the other
// fields only keep their order, types and defaults.
struct para_info_tag {
    int columns = 0;
    int rows = 0;
    int field3 = 0;
    float field4 = 128.0f;
    int field5 = 50;
    int field6 = 50;
    int frameWidth = 1360;
    int frameHeight = 1024;
    int magnification = 0;  // -1 when no file named one
    int suffixValue = 40;   // the dominant fourth number group
    int bitsPerPixel = 24;
    int field12 = 40;
    int jpegQuality = 75;
    int field14 = 0;
    int field15 = 0;
    int field16 = 0;
    uint8_t flag1 = 0;
    uint8_t flag2 = 1;
    int frameFileType = 0;  // 0 JPG, 1 BMP, 2 PNG, 3 TIF
    int field20 = 0;
    int field21 = 4;

    para_info_tag() = default;
    para_info_tag(const para_info_tag&) = default;
    para_info_tag& operator=(const para_info_tag&) = default;  // copies every field
};

// The open data files of a slide, indexed by data-file number.
using TmapDataFiles = std::array<CDataFile, tmap::kMaxDataFiles>;

// The size an overview is decoded at: its own (the default), or, for a
// thumbnail, scaled down while it is decoded to the smallest picture of at
// least minWidth x minHeight that the decoder's factors (1/2, 1/4, 1/8)
// give, so that only that much is ever held.
struct OverviewScale {
    int minWidth = 0;
    int minHeight = 0;
};

class CQL_Interface {
public:
    static constexpr double kVersion = 4.0;

    CQL_Interface() = default;
    ~CQL_Interface() = default;  // deletes the engine if there is one
    // Copies the version; the copy never shares the other's engine (it
    // keeps its own, or gets a fresh one on first use).
    CQL_Interface(const CQL_Interface& other);
    CQL_Interface& operator=(const CQL_Interface& other);

    double GetVersionNumber() const { return m_version; }

    // Builder settings, forwarded to the engine (created on first use; if
    // it cannot be allocated they do nothing). Defined in lumavo_export.
    void SetBkColor(uint8_t grey);
    void SetFillMode(bool fill);
    void SetImgQuality(int quality);  // 1 to 100; other values are ignored
    // The engine, or null before the first setter or build.
    const CQL_Engine* GetEngine() const { return m_engine.get(); }

    // Builds a new TMAP at target from region (null: the whole slide) of
    // source. The export arguments are ignored. KV_NO_MEMORY when the
    // engine cannot be created. Defined in lumavo_export.
    KV_RV CreateTmapFile(const std::string& source, const std::string& target, const KV_RECT* region,
                         const ql_enhance_info_tag* enhance, int magnification, const std::string& exportFolder,
                         int exportWidth, int exportHeight, int exportFormat, TmapProgressProc progress);

    // Reads an index file into info (any version 2 to 5, converted to the
    // version-5 layout). With headerOnly set only header bytes 0 to 59 are
    // filled and checked. KV_OK, KV_NO_MEMORY or KV_FILE_ERROR (KV_INVALID
    // for a null info). info is cleared first (free any arrays it held
    // before the call); the caller frees its arrays whatever the result.
    // Record counts are believed only when the file is large enough to
    // hold that many records, so a damaged header never makes the reader
    // allocate more than the file justifies.
    KV_RV ReadTMAPInfo(const std::string& path, TMAPInfo* info, int headerOnly);
    // The same read with the reason of a failure: the file and what about
    // it was refused (its header, its counts, its checksum).
    SlideStatus ReadIndex(const std::string& path, TMAPInfo* info, bool headerOnly);
    // Writes info as a version-5 index file (through a temporary file that
    // replaces path only when everything was written), storing the record
    // checksum in info's header. KV_OK or KV_FILE_ERROR (KV_INVALID for a
    // null info).
    KV_RV WriteTMAPInfo(const std::string& path, TMAPInfo* info);
    // Size of a TMAPInfo in memory.
    static int GetTMAPFileSize() { return static_cast<int>(sizeof(TMAPInfo)); }

    // What makes a slide, the same for the window, every tmaptool command
    // and the builder:
    //   - its index reads (ReadTMAPInfo) and tmap::ValidateTmapGeometry
    //     takes it (ReadCheckedIndex; a remote slide's copy passes this too);
    //   - every data file opens and the overview decodes (InitializeDib).
    // Blocks are not checked against their data files: a damaged block
    // shows the background where it lies, as the window shows it.
    // ReadCheckedIndex: KV_OK, or the reader's result, or KV_FILE_ERROR,
    // with the reason naming the file and what was refused.
    SlideStatus ReadCheckedIndex(const std::string& path, TMAPInfo& info);
    // The whole check of a local slide: the index into info, the open data
    // files into files, the overview into overview when given. KV_OK or the
    // first failure's result, with its reason.
    SlideStatus CheckTmapSlide(const std::string& path, TMAPInfo& info, TmapDataFiles& files,
                               std::unique_ptr<CDib>* overview = nullptr);
    // Why the overview of the local slide at path could not be had from
    // files after InitializeDib failed: the first data file that is not
    // open, or else where the overview block lies and what is wrong there.
    static SlideStatus OverviewFailure(const std::string& path, const TmapDataFiles& files, int dataFileCount,
                                       int64_t overviewOffset, int overviewWidth, int overviewHeight);

    // Estimates the background grey of a 24-bit picture (rows of
    // bytesPerLine bytes) and fills with it: without a mask the near-grey
    // pixels brighter than it, with a mask (one byte per pixel, rows of
    // width bytes) the pixels whose mask byte is 0. Returns the grey, or 255
    // when none was found and nothing changed.
    int RemoveBlankCrack(uint8_t* pixels, const uint8_t* mask, int width, int height, int bytesPerLine,
                         int bitsPerPixel, int fallbackGrey);

    // Opens data files 0 to dataFileCount - 1 of the slide at path into
    // files and decodes the overview block from the last one. source 0:
    // local files; 1: remote, over http or ftp. Null on any failure; data
    // files opened so far stay in files for the caller to close.
    //
    // The overview block must lie in the last data file, declare the
    // overview's width, height and colour depth, and be one complete JPEG
    // stream. Its size is not recorded, so nothing is allocated for the
    // picture until its header has shown that size, and no overview of more
    // than tmap::kMaxOverviewPixels is read at all.
    std::unique_ptr<CDib> InitializeDib(int source, CHttpDownload* http, CFtpDownload* ftp, int viaHttp,
                                        int dataFileCount, const std::string& path, TmapDataFiles& files,
                                        int64_t overviewOffset, int overviewWidth, int overviewHeight, int bitsPerPixel,
                                        int codingOption, int redBlueSwap, OverviewScale scale = {});

    // The overview of a remote slide at url, read by byte ranges through
    // reader (remote source of InitializeDib). Null on any failure; a read
    // that comes back short (the file ends) before the block's end has
    // arrived ends it.
    std::unique_ptr<CDib> InitializeDibRemote(lumavo::net::IByteRangeReader& reader, int dataFileCount,
                                              const std::string& url, int64_t overviewOffset, int overviewWidth,
                                              int overviewHeight, int bitsPerPixel, int codingOption, int redBlueSwap,
                                              OverviewScale scale = {});

    // Reads the grid of a folder of camera frames (a '/' is added to folder
    // when it does not end in one).
    // Names end in "MMMRRRCCCSSS.ext": magnification, row, column, suffix.
    // KV_OK, KV_INVALID (unknown frame file type, no matching file) or
    // KV_NO_MEMORY.
    KV_RV FindRowAndCol(para_info_tag& para, const std::string& folder);

private:
    CQL_Engine* Engine();

    double m_version = kVersion;
    std::unique_ptr<CQL_Engine, CQL_EngineDeleter> m_engine;
};
