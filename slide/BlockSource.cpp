// The block sources of a local TMAP and of a plain picture.

#include "slide/BlockSource.h"

#include "platform/ImageLoader.h"

#include <QImage>
#include <QImageReader>
#include <QString>

#include <cstring>

// ---- Every source -------------------------------------------------------------

std::string CBlockSourceBase::LastError() const
{
    std::lock_guard lock(m_errorLock);
    return m_error;
}

void CBlockSourceBase::NoteError(const std::string& error)
{
    std::lock_guard lock(m_errorLock);
    m_error = error;
}

BlockLoad CBlockSourceBase::Note(BlockLoad result, const std::string& error)
{
    NoteError(result == BlockLoad::Loaded ? std::string() : error);
    return result;
}

namespace {

std::string BlockText(const TileNode& node)
{
    return "block at " + std::to_string(node.offset) + " of data file " + std::to_string(node.dataFile);
}

}  // namespace

// ---- A local TMAP ------------------------------------------------------------------

BlockLoad CLocalTmapSource::ReadBlock(const TileNode& node, uint8_t* pixels)
{
    if (pixels == nullptr)
        return Note(BlockLoad::Unavailable, "no pixel buffer");
    const BlockGeometry& g = m_geometry;
    // A block of a data file the slide does not have, one beyond its file's
    // end, one cut by the file's end or not a block of this size: its data
    // are damaged, and reading them again gives the same.
    if (node.dataFile >= g.dataFiles || node.dataFile >= m_files.size())
        return Note(BlockLoad::Damaged, BlockText(node) + ": no such data file");
    const CDataFile& file = m_files[node.dataFile];
    if (!file.IsOpen())
        return Note(BlockLoad::Damaged, BlockText(node) + ": data file not open");
    CImageLoader loader;
    return loader.LoadJpgBlock(file, node.offset, node.size, pixels, g.blockWidth, g.blockHeight, g.bitCount,
                               g.codingOption, g.redBlueSwap)
               ? Note(BlockLoad::Loaded, {})
               : Note(BlockLoad::Damaged, BlockText(node) + ": damaged");
}

std::unique_ptr<CDib> CLocalTmapSource::ReadOverview()
{
    const BlockGeometry& g = m_geometry;
    CQL_Interface ql;
    std::unique_ptr<CDib> overview =
        ql.InitializeDib(0, nullptr, nullptr, 0, g.dataFiles, m_indexPath, m_files, g.overviewOffset,
                         g.overviewWidth, g.overviewHeight, g.bitCount, g.codingOption, g.redBlueSwap);
    if (!overview)
        NoteError("the overview of " + m_indexPath + " cannot be read");
    return overview;
}

void CLocalTmapSource::Close()
{
    for (CDataFile& file : m_files)
        file.Close();
}

// ---- A plain picture ----------------------------------------------------------------

BlockLoad CPictureSource::ReadBlock(const TileNode& /*node*/, uint8_t* /*pixels*/)
{
    // A picture has no blocks: its overview is the whole image.
    return Note(BlockLoad::Unavailable, "a picture has no blocks");
}

std::unique_ptr<CDib> CPictureSource::ReadOverview()
{
    QImageReader reader(QString::fromStdString(m_path));
    reader.setDecideFormatFromContent(true);
    QImage image = reader.read();
    if (image.isNull()) {
        NoteError(m_path + ": " + reader.errorString().toStdString());
        return nullptr;
    }
    const bool grey = image.isGrayscale() && !image.hasAlphaChannel();
    image = image.convertToFormat(grey ? QImage::Format_Grayscale8 : QImage::Format_BGR888);
    auto picture = std::make_unique<CDib>();
    const int bits = grey ? 8 : 24;
    if (image.isNull() || picture->Create(image.width(), image.height(), bits) == nullptr) {
        NoteError(m_path + ": no memory for the picture");
        return nullptr;
    }
    const size_t rowBytes = static_cast<size_t>(image.width()) * static_cast<size_t>(bits / 8);
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(picture->GetRow(y), image.constScanLine(y), rowBytes);
    NoteError({});
    return picture;
}
