// The overview of a slide from a header and a data file of any content:
// the bounds a header gives never fault and never exceed their caps, an
// overview is read only at a size the header's slide allows, and a picture
// comes back only at exactly the size asked for, whole or scaled down for a
// thumbnail.
//
// Input: one byte of switches (bit 0 decode scaled for a thumbnail, bit 1
// red/blue swap, bits 2-3 coding option, bit 4 read the overview from
// offset 0 instead of the header's), the first 64 bytes of an index file,
// then the last data file.

#include "FuzzFiles.h"
#include "platform/ImageLoader.h"
#include "slide/QL_Interface.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 + tmap::kIndexHeadBytes)
        return 0;
    const uint8_t switches = data[0];
    const uint8_t* head = data + 1;
    const uint8_t* file = head + tmap::kIndexHeadBytes;
    const size_t fileSize = size - 1 - tmap::kIndexHeadBytes;

    TMAPHeader h;
    std::memcpy(h.bytes, head, tmap::kIndexHeadBytes);
    int maxWidth = 0, maxHeight = 0;
    tmap::MaxOverviewSize(h, maxWidth, maxHeight);
    if (maxWidth < 0 || maxHeight < 0)
        std::abort();
    const bool allowed = tmap::OverviewSizeAllowed(h);
    if (allowed && (h.OverviewWidth() > maxWidth || h.OverviewHeight() > maxHeight ||
                    int64_t{h.OverviewWidth()} * h.OverviewHeight() > tmap::kMaxOverviewPixels))
        std::abort();
    const int64_t tiles = tmap::MaxTileRecords(h), levels = tmap::MaxLevelRecords(h);
    if (tiles < 0 || tiles > tmap::kMaxTileRecords || levels < 0 || levels > tmap::kMaxLevelRecords)
        std::abort();
    const uint64_t most = tmap::MaxIndexFileSize(head, tmap::kIndexHeadBytes);
    if (most != UINT64_MAX && most > tmap::kMaxIndexFileBytes)
        std::abort();

    // Keep each decode small: the fuzzer looks for faults, not memory.
    if (!allowed || int64_t{h.OverviewWidth()} * h.OverviewHeight() > (int64_t{1} << 20))
        return 0;
    FuzzWriteFile("IN.DT0", file, fileSize);
    const int bits = h.BitsPerPixel() == 8 ? 8 : 24;
    const OverviewScale scale = (switches & 1) ? OverviewScale{64, 32} : OverviewScale{};
    const int64_t offset = (switches & 16) ? 0 : h.OverviewOffset();
    CQL_Interface ql;
    TmapDataFiles files;
    const std::unique_ptr<CDib> picture =
        ql.InitializeDib(0, nullptr, nullptr, 0, 1, FuzzScratchDir() + "/IN.TMAP", files, offset, h.OverviewWidth(),
                         h.OverviewHeight(), bits, (switches >> 2) & 3, (switches >> 1) & 1, scale);
    if (picture) {
        int w = 0, ht = 0;
        CImageLoader::ScaledSize(h.OverviewWidth(), h.OverviewHeight(), scale.minWidth, scale.minHeight, &w, &ht);
        if (picture->GetWidth() != w || picture->GetHeight() != ht || picture->GetColorBits() != bits)
            std::abort();
    }
    return 0;
}
