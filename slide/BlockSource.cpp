// The block sources of a local TMAP and of a plain picture.

#include "slide/BlockSource.h"

#include "platform/ImageLoader.h"
#include "platform/Log.h"
#include "slide/TileIndex.h"

#include <QImage>
#include <QImageReader>
#include <QString>

#include <algorithm>
#include <cstring>

// ---- Every source -------------------------------------------------------------

SlideStatus CBlockSourceBase::LastStatus() const
{
    std::lock_guard lock(m_errorLock);
    return m_status;
}

void CBlockSourceBase::NoteStatus(SlideStatus status)
{
    std::lock_guard lock(m_errorLock);
    m_status = std::move(status);
}

// A success clears the last status, and a damaged block is logged and noted as a file error. A
// block that could not be read now, unavailable or unanswered, is noted with the caller's code,
// KV_INVALID by default.
BlockLoad CBlockSourceBase::Note(BlockLoad result, const std::string& error, KV_RV unavailable)
{
    switch (result) {
    case BlockLoad::Loaded: NoteStatus(SlideStatus::Ok()); break;
    case BlockLoad::Damaged:
        lumavo::LogFailure("damaged block", error);
        NoteStatus(SlideStatus::Fail(KV_FILE_ERROR, error));
        break;
    case BlockLoad::Unavailable:
    case BlockLoad::Unanswered: NoteStatus(SlideStatus::Fail(unavailable, error)); break;
    }
    return result;
}

std::string DescribeBlock(const std::string& fileName, const TileNode& node, const BlockGeometry& g)
{
    // A zoom step below 2 is taken as 2. The node's coordinates are divided by the level factor
    // and then by the block size: with a factor of 4 and blocks 320 wide, x 2560 gives column 2. A
    // zero block size gives column or row 0 instead of a division by zero.
    const int64_t factor = TileLevelFactor(std::max(g.zoomStep, 2), node.level);
    const int64_t column = g.blockWidth > 0 ? node.x / factor / g.blockWidth : 0;
    const int64_t row = g.blockHeight > 0 ? node.y / factor / g.blockHeight : 0;
    // Without a file name the data file is named by its number.
    const std::string file = fileName.empty() ? "data file " + std::to_string(node.dataFile) : fileName;
    return file + ": block of level " + std::to_string(node.level) + ", column " + std::to_string(column) + ", row " +
           std::to_string(row) + ", layer " + std::to_string(node.layer) + " at offset " + std::to_string(node.offset) +
           ", size " + std::to_string(node.size);
}

// ---- A local TMAP ------------------------------------------------------------------

BlockLoad CLocalTmapSource::ReadBlock(const TileNode& node, uint8_t* pixels, uint64_t* /*failedTransfer*/)
{
    if (pixels == nullptr)
        return Note(BlockLoad::Unavailable, "no pixel buffer");
    const BlockGeometry& g = m_geometry;
    const std::string block = DescribeBlock(tmap::DataFileName(m_indexPath, node.dataFile), node, g);
    // A block of a data file the slide does not have, one beyond its file's
    // end, one cut by the file's end or not a block of this size: its data
    // are damaged, and reading them again gives the same.
    if (node.dataFile >= g.dataFiles || node.dataFile >= m_files.size())
        return Note(BlockLoad::Damaged,
                    block + ": no such data file (the slide has " + std::to_string(g.dataFiles) + ")");
    // Both counts were checked above, so this index is within m_files.
    const CDataFile& file = m_files[node.dataFile];
    if (!file.IsOpen())
        return Note(BlockLoad::Damaged, block + ": data file not open");
    CImageLoader loader;
    // The loader reads and decodes in one call; the file size is looked at only after it fails, to
    // say why.
    if (loader.LoadJpgBlock(file, node.offset, node.size, pixels, g.blockWidth, g.blockHeight, g.bitCount,
                            g.codingOption, g.redBlueSwap))
        return Note(BlockLoad::Loaded, {});
    const int64_t fileSize = file.Size();
    // Widened to 64 bits before adding; a size of 0 counts as 1, so a zero-size block starting at
    // the file's end also counts as beyond it.
    if (int64_t{node.offset} + std::max<int64_t>(node.size, 1) > fileSize)
        return Note(BlockLoad::Damaged,
                    block + ": damaged, beyond the end of the file (" + std::to_string(fileSize) + " bytes)");
    return Note(BlockLoad::Damaged, block + ": damaged, not a JPEG block of " + std::to_string(g.blockWidth) + " x " +
                                        std::to_string(g.blockHeight));
}

std::unique_ptr<CDib> CLocalTmapSource::ReadOverview()
{
    const BlockGeometry& g = m_geometry;
    CQL_Interface ql;
    // The overview is built through CQL_Interface from the index path and the data files; on
    // failure the status comes from OverviewFailure with the same inputs, and null is returned.
    std::unique_ptr<CDib> overview =
        ql.InitializeDib(0, nullptr, nullptr, 0, g.dataFiles, m_indexPath, m_files, g.overviewOffset, g.overviewWidth,
                         g.overviewHeight, g.bitCount, g.codingOption, g.redBlueSwap);
    if (!overview)
        NoteStatus(CQL_Interface::OverviewFailure(m_indexPath, m_files, g.dataFiles, g.overviewOffset, g.overviewWidth,
                                                  g.overviewHeight));
    return overview;
}

void CLocalTmapSource::Close()
{
    for (CDataFile& file : m_files)
        file.Close();
}

// ---- A plain picture ----------------------------------------------------------------

BlockLoad CPictureSource::ReadBlock(const TileNode& /*node*/, uint8_t* /*pixels*/, uint64_t* /*failedTransfer*/)
{
    // A picture has no blocks: its overview is the whole image.
    return Note(BlockLoad::Unavailable, "a picture has no blocks");
}

std::unique_ptr<CDib> CPictureSource::ReadOverview()
{
    QImageReader reader(QString::fromStdString(m_path));
    // The format is judged from the file's bytes, not from its extension.
    reader.setDecideFormatFromContent(true);
    QImage image = reader.read();
    if (image.isNull()) {
        NoteStatus(SlideStatus::Fail(KV_FILE_ERROR, m_path + ": " + reader.errorString().toStdString()));
        return nullptr;
    }
    // Only a grey picture without alpha becomes 8-bit grey; anything else becomes Format_BGR888,
    // three bytes per pixel.
    const bool grey = image.isGrayscale() && !image.hasAlphaChannel();
    image = image.convertToFormat(grey ? QImage::Format_Grayscale8 : QImage::Format_BGR888);
    auto picture = std::make_unique<CDib>();
    const int bits = grey ? 8 : 24;
    // A failed conversion or a failed allocation is reported as lack of memory.
    if (image.isNull() || picture->Create(image.width(), image.height(), bits) == nullptr) {
        NoteStatus(SlideStatus::Fail(KV_NO_MEMORY, m_path + ": no memory for the picture"));
        return nullptr;
    }
    const size_t rowBytes = static_cast<size_t>(image.width()) * static_cast<size_t>(bits / 8);
    // Copied row by row because QImage pads each line to a multiple of 4 bytes: a colour picture
    // 101 pixels wide has 303 bytes of pixels in a 304-byte line, and only the 303 are copied.
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(picture->GetRow(y), image.constScanLine(y), rowBytes);
    NoteStatus(SlideStatus::Ok());
    return picture;
}
