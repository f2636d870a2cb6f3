/*
 * Locates, reads, decodes and encodes JPEG streams held inside larger data, and writes whole
 * pictures to image files. FindJpgBlockEnd walks the markers to find where one stream ends, so a
 * block can be cut out without a trusted size. ReadJpgBlockBytes reads a file in doubling pieces,
 * checking the header prefix against the expected dimensions as it goes, until that end is found.
 * Decoding and encoding use TurboJPEG handles and buffers kept per thread in ThreadCodec and made
 * on first use. The stream's header is checked against the caller's size and depth before it
 * decodes into the caller's buffer. SaveImg converts through Qt's image writer, choosing the
 * format by extension.
 */
#include "platform/ImageLoader.h"

#include "platform/DataFile.h"
#include "platform/Dib.h"

#include <QImage>
#include <QImageWriter>
#include <QSaveFile>
#include <QString>

#include <algorithm>
#include <cstring>
#include <turbojpeg.h>

namespace {

// Codec handles and a scratch buffer of one thread, made on first use.
struct ThreadCodec {
    tjhandle decoder = nullptr;
    tjhandle encoder = nullptr;
    // Grows only, to TurboJPEG's worst-case size for the largest picture encoded so far;
    // encodeCapacity records that size and is 0 while no buffer is held.
    unsigned char* encodeBuffer = nullptr;  // owned by TurboJPEG's allocator
    unsigned long encodeCapacity = 0;
    // Holds one file block's compressed bytes between reading and decoding; it is reused from call
    // to call on the same thread.
    std::vector<uint8_t> readBuffer;

    ~ThreadCodec()
    {
        if (decoder)
            tjDestroy(decoder);
        if (encoder)
            tjDestroy(encoder);
        tjFree(encodeBuffer);
    }
    tjhandle Decoder()
    {
        if (!decoder)
            decoder = tjInitDecompress();
        return decoder;
    }
    tjhandle Encoder()
    {
        if (!encoder)
            encoder = tjInitCompress();
        return encoder;
    }
};

ThreadCodec& Codec()
{
    // One ThreadCodec per thread, destroyed when the thread ends, so no handle or buffer is shared
    // between threads.
    thread_local ThreadCodec codec;
    return codec;
}

bool ValidPicture(int width, int height, int bits)
{
    // Only 8-bit grey or 24-bit colour, and a row's byte count must fit in int: 800000000 pixels
    // at 24 bits would be 2.4e9 bytes and is refused.
    return width > 0 && height > 0 && (bits == 8 || bits == 24) &&
           static_cast<int64_t>(width) * (bits / 8) <= INT32_MAX;
}

int DecodeFlags(int option)
{
    // Turns the decoder's warnings into failures, so a damaged stream is not returned as a partly
    // decoded picture.
    int flags = TJFLAG_STOPONWARNING;
#ifdef TJFLAG_LIMITSCANS
    flags |= TJFLAG_LIMITSCANS;  // a progressive stream may not spin forever
#endif
    if (option & CImageLoader::kOptionFastDct)
        flags |= TJFLAG_FASTDCT;
    return flags;
}

// After an FF inside entropy-coded data, 00 is a stuffed byte and D0..D7 are restart markers;
// neither ends the scan.
bool IsRestartOrStuffing(uint8_t code) { return code == 0x00 || (code >= 0xD0 && code <= 0xD7); }

}  // namespace

// Returns the offset just past the end-of-image marker FF D9, or 0 when the bytes are not one
// complete stream within n. For FF D8 FF D9 it returns 4.
size_t CImageLoader::FindJpgBlockEnd(const uint8_t* p, size_t n)
{
    // Four bytes is the smallest stream: start-of-image followed directly by end-of-image.
    if (p == nullptr || n < 4 || p[0] != 0xFF || p[1] != 0xD8)
        return 0;
    size_t i = 2;
    for (;;) {
        if (i >= n || p[i] != 0xFF)
            return 0;
        while (i < n && p[i] == 0xFF)
            ++i;  // fill bytes before a marker
        if (i >= n)
            return 0;
        const uint8_t marker = p[i++];
        if (marker == 0xD9)
            return i;
        // A bare 00 or a second start-of-image cannot appear as a marker between segments.
        if (marker == 0x00 || marker == 0xD8)
            return 0;
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01)
            continue;  // markers without a length
        // Written as n - i so that nothing can overflow; i never exceeds n at this point.
        if (n - i < 2)
            return 0;
        // Big-endian, and it counts its own two bytes: length 16 moves i 16 bytes on, to the next
        // marker.
        const size_t length = (static_cast<size_t>(p[i]) << 8) | p[i + 1];
        if (length < 2 || n - i < length)
            return 0;
        i += length;
        // Only start-of-scan is followed by entropy-coded data, which has no length and must be
        // searched.
        if (marker != 0xDA)
            continue;
        // Entropy-coded data runs to the next marker that is neither a
        // stuffed zero nor a restart marker.
        for (;;) {
            const void* ff = std::memchr(p + i, 0xFF, n - i);
            if (ff == nullptr)
                return 0;
            i = static_cast<size_t>(static_cast<const uint8_t*>(ff) - p);
            if (i + 1 >= n)
                return 0;
            const uint8_t code = p[i + 1];
            // A stuffed zero or restart marker skips both bytes; FF FF steps one so the second FF
            // is looked at again; any other code is a real marker, and i is left on its FF for the
            // outer loop.
            if (IsRestartOrStuffing(code))
                i += 2;
            else if (code == 0xFF)
                i += 1;
            else
                break;
        }
    }
}

// Upper bound on a stream's size for this picture: TurboJPEG's 4:4:4 worst case plus 1 MiB; 0 for
// sizes it refuses with its all-ones error value.
size_t CImageLoader::MaxBlockBytes(int width, int height)
{
    if (width < 1 || height < 1)
        return 0;
    unsigned long worst = tjBufSize(width, height, TJSAMP_444);
    if (worst == static_cast<unsigned long>(-1))
        return 0;
    // Room for markers a foreign coder may add (comments, profiles).
    return static_cast<size_t>(worst) + (size_t{1} << 20);
}

namespace {

// Dimensions and depth from the header of a stream whose end is known.
bool StreamInfo(const uint8_t* source, size_t end, int* width, int* height, int* bits)
{
    int w = 0, h = 0, subsamp = 0, colorspace = 0;
    // The decoder sees only the bytes up to the stream's end, never what follows it in the buffer.
    if (tjDecompressHeader3(Codec().Decoder(), source, static_cast<unsigned long>(end), &w, &h, &subsamp,
                            &colorspace) != 0)
        return false;
    // CMYK and YCCK streams are refused: only grey (8 bits) and three-channel colour (24 bits)
    // decode into the buffers used here.
    if (colorspace == TJCS_CMYK || colorspace == TJCS_YCCK)
        return false;
    *width = w;
    *height = h;
    *bits = colorspace == TJCS_GRAY ? 8 : 24;
    return true;
}

}  // namespace

bool CImageLoader::ReadJpgBlockInfo(const uint8_t* source, size_t size, int* width, int* height, int* bits)
{
    const size_t end = FindJpgBlockEnd(source, size);
    int w = 0, h = 0, b = 0;
    // The end is cast to unsigned long for TurboJPEG, and the cap keeps it within int range.
    if (end == 0 || end > static_cast<size_t>(INT32_MAX) || !StreamInfo(source, end, &w, &h, &b))
        return false;
    if (width)
        *width = w;
    if (height)
        *height = h;
    if (bits)
        *bits = b;
    return true;
}

// Takes the smallest of the decoder's factors 1/2, 1/4 and 1/8 that still covers minWidth x
// minHeight, stopping at the first that does not. For 4000 x 3000 with minimum 600 x 400: 2000 x
// 1500, then 1000 x 750, then 500 x 375 is too narrow, so 1000 x 750.
void CImageLoader::ScaledSize(int width, int height, int minWidth, int minHeight, int* scaledWidth, int* scaledHeight)
{
    int w = width, h = height;
    if (minWidth > 0 && minHeight > 0) {
        for (int denominator : {2, 4, 8}) {
            const tjscalingfactor factor{1, denominator};
            const int sw = TJSCALED(width, factor), sh = TJSCALED(height, factor);
            if (sw < minWidth || sh < minHeight)
                break;
            w = sw;
            h = sh;
        }
    }
    *scaledWidth = w;
    *scaledHeight = h;
}

bool CImageLoader::LoadJpgBlockScaled(const uint8_t* source, uint8_t* pixels, size_t size, int width, int height,
                                      int bits, int option, int swap, int scaledWidth, int scaledHeight)
{
    if (source == nullptr || pixels == nullptr || !ValidPicture(width, height, bits) ||
        !ValidPicture(scaledWidth, scaledHeight, bits))
        return false;
    // Only the sizes of the decoder's own factors: anything else it would
    // round to another size than the buffer's.
    bool known = false;
    // TJSCALED rounds up, so width 1001 at 1/2 is 501; a buffer sized for 500 would be refused
    // here.
    for (int denominator : {1, 2, 4, 8}) {
        const tjscalingfactor factor{1, denominator};
        known = known || (TJSCALED(width, factor) == scaledWidth && TJSCALED(height, factor) == scaledHeight);
    }
    if (!known)
        return false;
    const size_t end = FindJpgBlockEnd(source, size);
    if (end == 0 || end > static_cast<size_t>(INT32_MAX))
        return false;
    int w = 0, h = 0, blockBits = 0;
    // The stream must match the caller's width, height and depth exactly, since the caller sized
    // the pixel buffer from them.
    if (!StreamInfo(source, end, &w, &h, &blockBits) || w != width || h != height || blockBits != bits)
        return false;
    // Bit 0 of swap selects red-first byte order; grey pictures ignore it.
    const int format = bits == 8 ? TJPF_GRAY : ((swap & 1) ? TJPF_RGB : TJPF_BGR);
    // Pitch 0 lets the decoder pack rows at scaledWidth times the bytes per pixel.
    return tjDecompress2(Codec().Decoder(), source, static_cast<unsigned long>(end), pixels, scaledWidth, 0,
                         scaledHeight, format, DecodeFlags(option)) == 0;
}

bool CImageLoader::LoadJpgBlock(const uint8_t* source, uint8_t* pixels, size_t size, int width, int height, int bits,
                                int option, int swap)
{
    return LoadJpgBlockScaled(source, pixels, size, width, height, bits, option, swap, width, height);
}

// Works on a possibly truncated prefix: NeedMore when the bytes run out before the frame header,
// Invalid when they cannot start a stream or reach scan data or the end first, Found once a
// start-of-frame is read. Only the first eight payload bytes of that segment are needed, not all
// of it.
CImageLoader::HeaderPrefix CImageLoader::ReadJpgHeaderPrefix(const uint8_t* p, size_t n, int* width, int* height,
                                                             int* bits)
{
    if (p == nullptr)
        return HeaderPrefix::Invalid;
    if (n < 2)
        return HeaderPrefix::NeedMore;
    if (p[0] != 0xFF || p[1] != 0xD8)
        return HeaderPrefix::Invalid;
    size_t i = 2;
    for (;;) {
        if (i >= n)
            return HeaderPrefix::NeedMore;
        if (p[i] != 0xFF)
            return HeaderPrefix::Invalid;
        while (i < n && p[i] == 0xFF)
            ++i;
        if (i >= n)
            return HeaderPrefix::NeedMore;
        const uint8_t marker = p[i++];
        if (marker == 0x00 || marker == 0xD8 || marker == 0xD9 || marker == 0xDA)
            return HeaderPrefix::Invalid;  // no frame header before the data
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01)
            continue;
        if (n - i < 2)
            return HeaderPrefix::NeedMore;
        const size_t length = (static_cast<size_t>(p[i]) << 8) | p[i + 1];
        if (length < 2)
            return HeaderPrefix::Invalid;
        // Start-of-frame markers: C0 to CF except C4 (tables), C8 (reserved)
        // and CC (arithmetic conditioning).
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (length < 8)
                return HeaderPrefix::Invalid;
            if (n - i < 8)
                return HeaderPrefix::NeedMore;
            // Frame payload: length (2 bytes), precision (1), height (2), width (2), component
            // count (1).
            const int h = (p[i + 3] << 8) | p[i + 4];
            const int w = (p[i + 5] << 8) | p[i + 6];
            const int components = p[i + 7];
            // One component maps to 8 bits and three to 24; other counts fit no buffer here.
            if (components != 1 && components != 3)
                return HeaderPrefix::Invalid;
            if (width)
                *width = w;
            if (height)
                *height = h;
            if (bits)
                *bits = components == 1 ? 8 : 24;
            return HeaderPrefix::Found;
        }
        if (n - i < length)
            return HeaderPrefix::NeedMore;
        i += length;
    }
}

namespace {

// NeedMore or Found with the expected size: the read may go on.
bool PrefixFits(const std::vector<uint8_t>& bytes, size_t have, int width, int height)
{
    int w = 0, h = 0, bits = 0;
    switch (CImageLoader::ReadJpgHeaderPrefix(bytes.data(), have, &w, &h, &bits)) {
    case CImageLoader::HeaderPrefix::NeedMore: return true;
    case CImageLoader::HeaderPrefix::Found: return w == width && h == height;
    case CImageLoader::HeaderPrefix::Invalid: break;
    }
    return false;
}

}  // namespace

bool CImageLoader::ReadJpgBlockBytes(const CDataFile& file, uint64_t offset, uint32_t size, int width, int height,
                                     std::vector<uint8_t>& out)
{
    out.clear();
    // Dimensions that MaxBlockBytes refuses give a limit of 0 and refuse the read.
    const size_t limit = MaxBlockBytes(width, height);
    const int64_t fileSize = file.Size();
    if (limit == 0 || fileSize < 0 || offset >= static_cast<uint64_t>(fileSize))
        return false;
    // Never more than the file holds from offset on, nor more than a block
    // of this size can take: a recorded size beyond either is capped.
    uint64_t available = std::min<uint64_t>(limit, static_cast<uint64_t>(fileSize) - offset);
    if (size != 0)
        available = std::min<uint64_t>(available, size);
    // Read growing pieces: the header is checked on the first one, and a
    // block that ends early costs no more than itself.
    size_t have = 0;
    // At most 64 KiB first, then doubling: with 300 KiB available it reads 64, 128, 256 and then
    // 300 KiB, stopping as soon as an end is found. Each read fetches only the bytes not yet held.
    size_t want = static_cast<size_t>(std::min<uint64_t>(available, 64 * 1024));
    for (;;) {
        out.resize(want);
        if (!file.ReadExactAt(out.data() + have, want - have, offset + have)) {
            out.clear();
            return false;
        }
        have = want;
        if (!PrefixFits(out, have, width, height)) {
            out.clear();
            return false;
        }
        const size_t end = FindJpgBlockEnd(out.data(), have);
        if (end != 0) {
            // Bytes after the end marker are dropped, so out holds exactly one stream.
            out.resize(end);
            return true;
        }
        // The whole allowance holds no end marker, so the block is incomplete.
        if (have >= available) {
            out.clear();
            return false;
        }
        want = static_cast<size_t>(std::min<uint64_t>(available, uint64_t{have} * 2));
    }
}

bool CImageLoader::LoadJpgBlock(const CDataFile& file, uint64_t offset, uint32_t size, uint8_t* pixels, int width,
                                int height, int bits, int option, int swap)
{
    if (pixels == nullptr || !ValidPicture(width, height, bits) || !file.IsOpen())
        return false;
    // The thread's own buffer, so a block needs no new allocation once the buffer is large enough.
    std::vector<uint8_t>& buffer = Codec().readBuffer;
    if (!ReadJpgBlockBytes(file, offset, size, width, height, buffer))
        return false;
    const bool ok = LoadJpgBlock(buffer.data(), pixels, buffer.size(), width, height, bits, option, swap);
    // Above 8 MiB of capacity the buffer is given back instead of kept.
    if (buffer.capacity() > (size_t{8} << 20)) {
        // Do not keep an unusually large block's buffer for the thread's life.
        std::vector<uint8_t>().swap(buffer);
    }
    return ok;
}

bool CImageLoader::EncodeJpgBlock(const uint8_t* pixels, int width, int height, int bits, int quality, int option,
                                  std::vector<uint8_t>& out, int pitch)
{
    out.clear();
    // A pitch of 0 means packed rows; any other pitch must cover a full row of pixels.
    if (pixels == nullptr || !ValidPicture(width, height, bits) || (pitch != 0 && pitch < width * (bits / 8)))
        return false;
    ThreadCodec& codec = Codec();
    tjhandle encoder = codec.Encoder();
    if (encoder == nullptr)
        return false;
    const int format = bits == 8 ? TJPF_GRAY : TJPF_BGR;
    // Grey always encodes with grey sampling; colour uses 4:2:0 unless kOption444 is set.
    const int subsamp = bits == 8 ? TJSAMP_GRAY : ((option & kOption444) ? TJSAMP_444 : TJSAMP_420);
    const int flags = (option & kOptionFastDct) ? TJFLAG_FASTDCT : 0;
    quality = std::clamp(quality, 1, 100);
    // TurboJPEG's worst-case size for the picture: with a buffer that large
    // it never needs to reallocate.
    const unsigned long worst = tjBufSize(width, height, subsamp);
    if (worst == static_cast<unsigned long>(-1) || worst > static_cast<unsigned long>(INT32_MAX))
        return false;
    if (codec.encodeCapacity < worst) {
        tjFree(codec.encodeBuffer);
        // tjAlloc takes an int, which is why worst was checked against INT32_MAX.
        codec.encodeBuffer = tjAlloc(static_cast<int>(worst));
        codec.encodeCapacity = codec.encodeBuffer ? worst : 0;
        if (codec.encodeBuffer == nullptr)
            return false;
    }
    // In and out: the buffer's capacity goes in, the stream's size comes back. With
    // TJFLAG_NOREALLOC the encoder must fit the worst-case buffer rather than grow it.
    unsigned long jpegSize = codec.encodeCapacity;
    if (tjCompress2(encoder, pixels, width, pitch, height, format, &codec.encodeBuffer, &jpegSize, subsamp, quality,
                    flags | TJFLAG_NOREALLOC) != 0)
        return false;
    // Copied out so the thread's buffer can serve the next call.
    out.assign(codec.encodeBuffer, codec.encodeBuffer + jpegSize);
    return true;
}

bool CImageLoader::SaveJpgBlock(CDataFile& file, const uint8_t* pixels, int width, int height, int bits, int quality,
                                int option)
{
    std::vector<uint8_t> block;
    return EncodeJpgBlock(pixels, width, height, bits, quality, option, block) &&
           file.Write(block.data(), block.size());
}

bool CImageLoader::SaveImg(const std::string& path, const CDib& picture, int quality, std::string* why)
{
    const auto fail = [why](const QString& text) {
        if (why)
            *why = text.toStdString();
        return false;
    };
    if (picture.IsEmpty())
        return fail(QStringLiteral("no picture"));
    const QString name = QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
    // The text after the last dot, lowercased, chooses the writer's format.
    const QString ext = name.section(QLatin1Char('.'), -1).toLower();
    QByteArray format;
    if (ext == QLatin1String("bmp"))
        format = "bmp";
    else if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg"))
        format = "jpeg";
    else if (ext == QLatin1String("png"))
        format = "png";
    else if (ext == QLatin1String("tif") || ext == QLatin1String("tiff"))
        format = "tiff";
    else
        return fail(QStringLiteral("no picture format has the extension \"%1\"").arg(ext));

    const int width = picture.GetWidth();
    const int height = picture.GetHeight();
    const bool grey = picture.GetColorBits() == 8;
    // Rows are copied byte for byte, so the QImage format must have the picture's byte layout: one
    // grey byte, or three bytes per pixel in blue, green, red order.
    QImage image(width, height, grey ? QImage::Format_Grayscale8 : QImage::Format_BGR888);
    if (image.isNull())
        return fail(QStringLiteral("no memory for a picture of %1 x %2").arg(width).arg(height));
    const size_t rowBytes = static_cast<size_t>(width) * (grey ? 1 : 3);
    // Only width times bytes per pixel is copied, since the image's scan lines may be padded
    // beyond that.
    for (int y = 0; y < height; ++y)
        std::memcpy(image.scanLine(y), picture.GetRow(y), rowBytes);

    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // save leaves an existing file as it was.
    QSaveFile out(name);
    if (!out.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("cannot create a file beside %1: %2").arg(name, out.errorString()));
    QImageWriter writer(&out, format);
    if (format == "jpeg")
        writer.setQuality(std::clamp(quality, 1, 100));
    if (!writer.write(image)) {
        const QString error = writer.errorString();
        // Discards the temporary file; the error text was taken first.
        out.cancelWriting();
        return fail(QStringLiteral("cannot write %1: %2").arg(name, error));
    }
    if (!out.commit())
        return fail(QStringLiteral("cannot write %1: %2").arg(name, out.errorString()));
    return true;
}
