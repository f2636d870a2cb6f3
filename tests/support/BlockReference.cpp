#include "support/BlockReference.h"

#include "platform/DataFile.h"
#include "platform/ImageLoader.h"
#include "slide/QL_Interface.h"
#include "slide/TmapFormat.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

namespace testsupport {

BlockReference ReferenceRegion(const std::string& slidePath, const CRect& region, int layer, uint8_t background)
{
    BlockReference ref;
    const int width = region.Width(), height = region.Height();
    if (width < 1 || height < 1 || ref.picture.Create(width, height, 24) == nullptr) {
        ref.error = "no picture for the region";
        return ref;
    }
    ref.picture.ClearData(background);
    TMAPInfo info;
    TMAPInfoGuard guard(info);
    CQL_Interface ql;
    if (ql.ReadTMAPInfo(slidePath, &info, 0) != KV_OK) {
        ref.error = "the index cannot be read";
        return ref;
    }
    const TMAPHeader& h = info.header;
    const int bw = h.BlockWidth(), bh = h.BlockHeight();
    if (h.BitsPerPixel() != 24 || bw < 1 || bh < 1) {
        ref.error = "not a 24-bit slide";
        return ref;
    }
    std::map<int, CDataFile> files;
    std::vector<uint8_t> covered(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    std::vector<uint8_t> block(static_cast<size_t>(bw) * static_cast<size_t>(bh) * 3);
    const int entries = tmap::BlockEntriesInUse(h.ZoomStep(), h.LevelCount());
    // The layer asked for first, the main plane under it; within a layer
    // no pixel may be covered twice.
    const int layers[2] = {layer, 0};
    for (int pass = 0; pass < (layer != 0 ? 2 : 1); ++pass) {
        std::vector<uint8_t> mine(covered.size(), 0);
        for (int i = 0; i < h.TileRecordCount(); ++i) {
            const TMAPTileRecord& r = info.tileRecords[i];
            if (r.IsEmpty() || r.layer != layers[pass])
                continue;
            for (int e = 0; e < entries; ++e) {
                const TMAPBlockEntry& b = r.blocks[e];
                if (b.level != 0)
                    continue;
                const CRect rect(r.x + b.subColumn * bw, r.y + b.subRow * bh, r.x + (b.subColumn + 1) * bw,
                                 r.y + (b.subRow + 1) * bh);
                CRect part;
                if (!part.IntersectRect(rect, region))
                    continue;
                CDataFile& file = files[r.dataFile];
                if (!file.IsOpen() && !file.OpenRead(tmap::DataFileName(slidePath, r.dataFile))) {
                    ref.error = "data file " + std::to_string(r.dataFile) + " cannot be opened";
                    return ref;
                }
                CImageLoader loader;
                if (!loader.LoadJpgBlock(file, b.offset, b.size, block.data(), bw, bh, 24, h.CodingOption(),
                                         (h.RedBlueFlag() & 1) != 0)) {
                    ref.error = "a block at " + std::to_string(rect.left) + "," + std::to_string(rect.top) +
                                " cannot be decoded";
                    return ref;
                }
                for (int y = part.top; y < part.bottom; ++y) {
                    const size_t row = static_cast<size_t>(y - region.top) * static_cast<size_t>(width);
                    uint8_t* dst = ref.picture.GetRow(y - region.top);
                    const uint8_t* src = block.data() + static_cast<size_t>(y - rect.top) * bw * 3;
                    for (int x = part.left; x < part.right; ++x) {
                        const size_t at = row + static_cast<size_t>(x - region.left);
                        if (mine[at] != 0)
                            ref.error = "blocks of layer " + std::to_string(layers[pass]) + " overlap";
                        mine[at] = 1;
                        if (covered[at])
                            continue;
                        std::memcpy(dst + static_cast<size_t>(x - region.left) * 3,
                                    src + static_cast<size_t>(x - rect.left) * 3, 3);
                    }
                }
            }
        }
        for (size_t i = 0; i < covered.size(); ++i)
            covered[i] = static_cast<uint8_t>(covered[i] | mine[i]);
    }
    return ref;
}

long long DifferingBytes(const CDib& a, const CDib& b)
{
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight() || a.GetColorBits() != b.GetColorBits())
        return static_cast<long long>(std::max<int64_t>(a.GetDataSize(), b.GetDataSize())) + 1;
    const size_t bytes = static_cast<size_t>(a.GetWidth()) * static_cast<size_t>(a.GetColorBits() / 8);
    long long differing = 0;
    for (int y = 0; y < a.GetHeight(); ++y) {
        const uint8_t* p = a.GetRow(y);
        const uint8_t* q = b.GetRow(y);
        for (size_t x = 0; x < bytes; ++x)
            differing += p[x] != q[x] ? 1 : 0;
    }
    return differing;
}

}  // namespace testsupport
