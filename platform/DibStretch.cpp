#include "platform/DibStretch.h"

#include <QImage>
#include <QPaintDevice>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// One axis of the stretch: destination pixels [first, last) and, for each,
// the source index or -1 when it lies outside the picture.
struct AxisMap {
    int first = 0;
    std::vector<int> source;
};

// dst, dlen: the destination run (dlen may be negative: mirrored); src,
// slen: the source run likewise; limit: the device size; size: the
// picture's size along the axis.
bool MapAxis(int64_t dst, int64_t dlen, int64_t src, int64_t slen, int limit, int size, AxisMap& map)
{
    if (dlen == 0 || slen == 0)
        return false;
    bool mirror = false;
    if (dlen < 0) {  // runs from dst backwards
        dst = dst + dlen + 1;
        dlen = -dlen;
        mirror = !mirror;
    }
    const int64_t sStep = slen < 0 ? -1 : 1;
    const int64_t sAbs = std::llabs(slen);
    const int64_t lo = std::max<int64_t>(dst, 0), hi = std::min<int64_t>(dst + dlen, limit);
    if (lo >= hi)
        return false;
    map.first = static_cast<int>(lo);
    map.source.resize(static_cast<size_t>(hi - lo));
    for (int64_t d = lo; d < hi; ++d) {
        int64_t i = d - dst;  // 0 .. dlen - 1
        if (mirror)
            i = dlen - 1 - i;
        // The source pixel under the destination pixel's centre.
        const int64_t k = ((2 * i + 1) * sAbs) / (2 * dlen);
        const int64_t s = src + sStep * k;
        map.source[static_cast<size_t>(d - lo)] = (s >= 0 && s < size) ? static_cast<int>(s) : -1;
    }
    return true;
}

}  // namespace

void StretchDib(QPainter& painter, int dx, int dy, int dw, int dh, const CDib& picture, int sx, int sy, int sw, int sh)
{
    const int bits = picture.GetColorBits();
    if (picture.IsEmpty() || (bits != 8 && bits != 24) || !painter.device())
        return;
    AxisMap cols, rows;
    if (!MapAxis(dx, dw, sx, sw, painter.device()->width(), picture.GetWidth(), cols) ||
        !MapAxis(dy, dh, sy, sh, painter.device()->height(), picture.GetHeight(), rows))
        return;
    // Pixels outside the picture stay transparent; a stretch that lies
    // wholly inside it is opaque and draws as a plain copy.
    const auto outside = [](const AxisMap& m) {
        return std::find(m.source.begin(), m.source.end(), -1) != m.source.end();
    };
    const bool opaque = !outside(cols) && !outside(rows);
    const int width = static_cast<int>(cols.source.size());
    const int height = static_cast<int>(rows.source.size());
    QImage out(width, height, opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    if (out.isNull())
        return;
    const int bpp = bits / 8;
    // Byte offset of each column's source pixel, or -1.
    std::vector<int64_t> offsets(cols.source.size());
    for (size_t x = 0; x < offsets.size(); ++x)
        offsets[x] = cols.source[x] < 0 ? -1 : int64_t{cols.source[x]} * bpp;
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        const int sy2 = rows.source[static_cast<size_t>(y)];
        if (sy2 < 0) {
            std::fill(line, line + width, QRgb(0));
            continue;
        }
        const uint8_t* src = picture.GetRow(sy2);
        if (opaque && bpp == 3) {
            for (int x = 0; x < width; ++x) {
                const uint8_t* px = src + offsets[static_cast<size_t>(x)];
                line[x] = 0xff000000u | (uint32_t{px[2]} << 16) | (uint32_t{px[1]} << 8) | px[0];
            }
            continue;
        }
        for (int x = 0; x < width; ++x) {
            const int64_t off = offsets[static_cast<size_t>(x)];
            if (off < 0) {
                line[x] = 0;
                continue;
            }
            const uint8_t* px = src + off;
            line[x] = bpp == 1 ? qRgb(px[0], px[0], px[0]) : qRgb(px[2], px[1], px[0]);
        }
    }
    painter.drawImage(QPoint(cols.first, rows.first), out);
}
