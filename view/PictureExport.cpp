/*
 * Builds the save dialogs' type lists, completes a chosen name into a path and type, computes the
 * exported region and the order and names of the focal layers, and renders, converts and writes
 * one picture. ResolveExportTarget reads the same list the dialog showed, so the dialog's 1-based
 * filter index matches the list. RenderPicture fills a CDib, and ToImage or Resampled turn it into
 * a QImage for WriteImage. Only the region rendering touches the document. Mirroring and filtering
 * work on the picture alone.
 */
#include "view/PictureExport.h"

#include "marks/DrawObj.h"
#include "platform/DibStretch.h"
#include "platform/RectFit.h"
#include "slide/FarrowDoc.h"
#include "slide/SlideMirror.h"

#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>
#include <QSaveFile>

#include <algorithm>
#include <cstring>

namespace pictureexport {

namespace {

lumavo::ui::FileFilter Entry(const char* name, const char* patterns)
{
    return {QString::fromLatin1(name), QString::fromLatin1(patterns)};
}

// The extension a type's pattern names (".BMP" of "*.BMP"); empty for a
// pattern of all files or of several.
QString PatternExtension(const lumavo::ui::FileFilter& type)
{
    const QString pattern = type.patterns.trimmed();
    // Only a single "*.X" pattern has an extension: "*.BMP" gives ".BMP". "*" fails the prefix
    // test, and "*.*" fails because it has a second "*", so All Files yields an empty extension.
    if (!pattern.startsWith(QLatin1String("*.")) || pattern.size() < 3 || pattern.contains(QLatin1Char(';')) ||
        pattern.contains(QLatin1Char(' ')) || pattern.indexOf(QLatin1Char('*'), 1) >= 0)
        return QString();
    return pattern.mid(1);
}

}  // namespace

std::vector<lumavo::ui::FileFilter> SnapshotFilters() { return ExtractFilters(false); }

std::vector<lumavo::ui::FileFilter> ExtractFilters(bool withTmapEntry)
{
    std::vector<lumavo::ui::FileFilter> list = {
        Entry("BMP Files (*.BMP)", "*.BMP"),
        Entry("JPEG Files (*.JPG)", "*.JPG"),
        Entry("PNG Files (*.PNG)", "*.PNG"),
        Entry("TIF Files (*.TIF)", "*.TIF"),
    };
    if (withTmapEntry)
        list.push_back(Entry("TMAP Files (*.TMAP)", "*.TMAP"));
    // All Files always comes last, after the optional TMAP entry.
    list.push_back(Entry("All Files (*.*)", "*"));
    return list;
}

ExportTarget ResolveExportTarget(const std::vector<lumavo::ui::FileFilter>& types, const QString& chosen,
                                 int filterIndex)
{
    const int count = static_cast<int>(types.size());
    const auto extensionOf = [&](int index) {
        return index >= 1 && index <= count ? PatternExtension(types[static_cast<size_t>(index - 1)]) : QString();
    };
    ExportTarget target;
    target.path = chosen;
    // An index outside the list falls back to BMP.
    target.filterIndex = filterIndex >= 1 && filterIndex <= count ? filterIndex : kBmp;
    const QString name = QFileInfo(chosen).fileName();
    int typed = 0;
    // The first type in list order whose extension ends the name wins. The name must be longer
    // than the extension, so a bare ".PNG" chooses nothing.
    for (int i = 1; i <= count && typed == 0; ++i) {
        const QString extension = extensionOf(i);
        if (!extension.isEmpty() && name.size() > extension.size() && name.endsWith(extension, Qt::CaseInsensitive))
            typed = i;
    }
    if (typed != 0) {
        target.filterIndex = typed;
    } else {
        const QString extension = extensionOf(target.filterIndex);
        // An empty extension, as for All Files, appends ".BMP". The filter index stays as chosen.
        target.path += extension.isEmpty() ? QStringLiteral(".BMP") : extension;
        target.appended = true;
    }
    // The TMAP test uses the type finally chosen, so a typed "R.tmap" also counts when another
    // entry was selected.
    target.tmap = extensionOf(target.filterIndex).compare(QLatin1String(".TMAP"), Qt::CaseInsensitive) == 0;
    return target;
}

CRect ExportRegion(const CFarrowDoc& doc)
{
    // The document's ROI is fitted into a copy's bounds. The document's own ROI is not changed.
    if (CRect roi; doc.GetRoiRect(roi)) {
        CRect image(0, 0, doc.m_nImageWidth, doc.m_nImageHeight);
        FitRectInside(roi, image);
        return roi;
    }
    return doc.m_rcViewPos;
}

CRect AlignExtractRegion(const CRect& r)
{
    CRect a;
    // Left 5 becomes 8, and left 8 becomes 12: a value already on a multiple of 4 still moves up
    // by 4. Right 21 then gives 8+(13/4)*4 = 20.
    a.left = (r.left / 4) * 4 + 4;
    a.right = a.left + ((r.right - a.left) / 4) * 4;
    a.top = (r.top / 4) * 4 + 4;
    a.bottom = a.top + ((r.bottom - a.top) / 4) * 4;
    return a;
}

std::vector<int> LayerOrder(int maxLayer)
{
    std::vector<int> order;
    for (int l = 0; l <= maxLayer; ++l)
        order.push_back(l);
    // Layers below the main plane follow all layers above it, nearest first.
    for (int l = 1; l <= maxLayer; ++l)
        order.push_back(-l);
    return order;
}

std::vector<int> LayerOrder(const std::vector<int>& present)
{
    std::vector<int> order{0};
    std::vector<int> below;
    std::vector<int> sorted = present;
    std::sort(sorted.begin(), sorted.end());
    // Duplicates are dropped, so every layer appears once.
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    for (int layer : sorted) {
        if (layer > 0)
            order.push_back(layer);
        else if (layer < 0)
            below.insert(below.begin(), layer);
    }
    order.insert(order.end(), below.begin(), below.end());
    return order;
}

QString LayerPath(const QString& path, int layer)
{
    if (layer == 0)
        return path;
    // For example, "R.BMP" gives "R+1.BMP" for layer 1 and "R-2.BMP" for layer -2.
    const QString mark = layer > 0 ? QStringLiteral("+%1").arg(layer) : QString::number(layer);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // A last dot inside a directory name, as in "/a.b/R", does not count, so the mark is appended:
    // "/a.b/R+1".
    if (dot <= slash)
        return path + mark;
    return path.left(dot) + mark + path.mid(dot);
}

bool RenderPicture(CFarrowDoc& doc, const CRect& region, int level, int layer, const PictureSettings& settings,
                   bool filtersFirst, CDib& picture, const std::atomic<bool>* stop)
{
    const int f = doc.LevelFactor(level);
    if (f < 1 || region.IsRectEmpty())
        return false;
    // The size is computed in 64 bits so a huge region cannot overflow before the range check. For
    // example, a region 1000 wide at factor 4 gives 250.
    const int64_t w = (int64_t{region.right} - region.left) / f, h = (int64_t{region.bottom} - region.top) / f;
    if (w < 1 || h < 1 || w > INT32_MAX || h > INT32_MAX ||
        !picture.Create(static_cast<int>(w), static_cast<int>(h), doc.m_nBitCount))
        return false;
    if (!doc.RenderRegionSync(picture, region.left, region.top, region.right, region.bottom, level, layer, stop))
        return false;
    // A stop set while rendering discards the picture even when rendering reported success.
    if (stop && stop->load())
        return false;
    const auto mirror = [&] {
        // Mirrored both ways is turned by 180 degrees.
        const SlideMirror shown(settings.flip, settings.upsideDown);
        // MirrorsX is tested first, so at most one of the two operations runs.
        if (shown.MirrorsX())
            picture.UpsideDown();
        else if (shown.MirrorsY())
            picture.FlipData();
    };
    const auto filter = [&] {
        if (picture.GetColorBits() == 24 && settings.filters.AnyEnabled()) {
            // The filter gets a pointer into a copy, so the settings' tables stay as they were.
            ContrastTables tables = settings.contrastTables;
            ApplyImageFilters(picture.GetDIBData(), picture.GetWidth(), picture.GetHeight(), picture.GetBytePerLine(),
                              settings.filters, tables.data(), false);
        }
    };
    // The order matters because the filters run on the mirrored or the unmirrored rows.
    if (filtersFirst) {
        filter();
        mirror();
    } else {
        mirror();
        filter();
    }
    return true;
}

QImage ToImage(const CDib& picture)
{
    const int w = picture.GetWidth(), h = picture.GetHeight();
    const bool grey = picture.GetColorBits() == 8;
    QImage image(w, h, grey ? QImage::Format_Grayscale8 : QImage::Format_BGR888);
    if (image.isNull())
        return image;
    // Only the pixel bytes of each row are copied, one row at a time, since QImage scanlines and
    // DIB rows may be padded differently.
    const size_t bytes = static_cast<size_t>(w) * (grey ? 1 : 3);
    for (int y = 0; y < h; ++y)
        std::memcpy(image.scanLine(y), picture.GetRow(y), bytes);
    return image;
}

QImage Resampled(const CDib& picture, int width, int height)
{
    // A zero or negative size becomes 1 pixel.
    QImage image(std::max(1, width), std::max(1, height), QImage::Format_RGB32);
    if (image.isNull())
        return image;
    // The image is filled black first, so any pixel the stretch leaves unpainted is black.
    image.fill(Qt::black);
    QPainter painter(&image);
    StretchDib(painter, 0, 0, image.width(), image.height(), picture, 0, 0, picture.GetWidth(), picture.GetHeight());
    return image;
}

bool WriteImage(const QImage& image, const QString& path, int filterIndex, int quality)
{
    if (image.isNull())
        return false;
    // Any index other than 2, 3 or 4, including All Files and TMAP, writes BMP.
    const char* format = "BMP";
    switch (filterIndex) {
    case kJpeg: format = "JPEG"; break;
    case kPng: format = "PNG"; break;
    case kTiff: format = "TIFF"; break;
    default: break;
    }
    // QSaveFile writes to a temporary file. cancelWriting discards it, and commit replaces the
    // target only when everything was written.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QImageWriter writer(&file, format);
    if (filterIndex == kJpeg)
        writer.setQuality(std::clamp(quality, 0, 100));
    if (!writer.write(image)) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

}  // namespace pictureexport
