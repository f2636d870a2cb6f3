#pragma once
// CImageLoader: the JPEG block codec of the slide data files, and picture
// file output.
//
// A block decodes into the caller's buffer of width * height * bits/8
// bytes, rows top-down and unpadded, 24-bit pixels in blue, green, red
// order (red, green, blue when the red/blue swap is set) or 8-bit grey.
// A block is refused, never decoded, when its own dimensions (from its
// JPEG header) or its colour depth (grey for 8 bits, colour for 24) differ
// from what the caller asks for, or when it is not one complete JPEG
// stream; so a decode never writes past the caller's buffer.
//
// The coding option (the slide header's option byte) is passed through
// unchanged by the slide engine; its bits mean:
//   bit 0  encode without chroma subsampling (4:4:4); default 4:2:0
//   bit 1  fast integer DCT for encoding and decoding
// Other bits are ignored.
//
// Every member is safe to call from several threads at once (each thread
// keeps its own codec handles).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CDataFile;
class CDib;

class CImageLoader {
public:
    static constexpr int kOption444 = 1;
    static constexpr int kOptionFastDct = 2;

    // Decodes one block from an open data file at offset. size is the
    // block's byte size; 0 leaves it open and the decoder stops at the
    // block's own end. Nonzero on success.
    bool LoadJpgBlock(const CDataFile& file, uint64_t offset, uint32_t size, uint8_t* pixels, int width, int height,
                      int bits, int option, int swap);
    // Decodes one block held in memory; size bytes are readable at source
    // and bytes after the block's end are ignored. Nonzero on success.
    bool LoadJpgBlock(const uint8_t* source, uint8_t* pixels, size_t size, int width, int height, int bits, int option,
                      int swap);
    // The size a block of width x height decodes to scaled down by the
    // largest of the decoder's factors 1/2, 1/4 and 1/8 that leaves it at
    // least minWidth wide and minHeight high; its own size when no factor
    // does (or when a minimum is 0 or less).
    static void ScaledSize(int width, int height, int minWidth, int minHeight, int* scaledWidth, int* scaledHeight);
    // Decodes one block held in memory, which must declare width x height
    // and bits as LoadJpgBlock requires, scaled down while it is decoded to
    // the size ScaledSize gave (pixels holds scaledWidth * scaledHeight *
    // bits/8 bytes). Only what the smaller picture needs is decoded.
    bool LoadJpgBlockScaled(const uint8_t* source, uint8_t* pixels, size_t size, int width, int height, int bits,
                            int option, int swap, int scaledWidth, int scaledHeight);

    // Encodes a top-down unpadded buffer (bits 8 or 24, quality 1 to 100,
    // clamped) and appends the block at the file's current position; the
    // caller takes the offset before and the size from the position after.
    bool SaveJpgBlock(CDataFile& file, const uint8_t* pixels, int width, int height, int bits, int quality, int option);
    // The same coding into memory; out is replaced by the block. pitch is
    // the distance in bytes from one row to the next (0: rows packed), so a
    // block is coded straight out of a larger picture.
    static bool EncodeJpgBlock(const uint8_t* pixels, int width, int height, int bits, int quality, int option,
                               std::vector<uint8_t>& out, int pitch = 0);

    // Writes a picture file; the format follows the extension (BMP, JPG or
    // JPEG, PNG, TIF or TIFF, any case); quality serves JPEG. The file is
    // written through a temporary file. Nonzero on success; why, when
    // given, receives what failed.
    bool SaveImg(const std::string& path, const CDib& picture, int quality = 90, std::string* why = nullptr);

    // Width, height and colour depth (8 or 24) a complete block declares.
    static bool ReadJpgBlockInfo(const uint8_t* source, size_t size, int* width, int* height, int* bits);
    // Length of the JPEG stream at the start of data (through its end
    // marker), or 0 when data does not hold one complete stream.
    static size_t FindJpgBlockEnd(const uint8_t* data, size_t size);
    // The largest block this codec accepts for a picture of that size.
    static size_t MaxBlockBytes(int width, int height);

    // What the start of a stream declares, before its end has arrived.
    enum class HeaderPrefix { Found, NeedMore, Invalid };
    // Width, height and colour depth from the frame header at the start of
    // data, which need not hold the whole stream: NeedMore while the frame
    // header has not arrived, Invalid when data cannot begin a block.
    static HeaderPrefix ReadJpgHeaderPrefix(const uint8_t* data, size_t size, int* width, int* height, int* bits);

    // Reads a whole block from a file into memory. size is the recorded
    // byte size, an upper bound of the block (version-2 slides record
    // width * height * 3 for every block): the read stops at the file's end
    // and at MaxBlockBytes(width, height), never beyond, and keeps the
    // block up to its own end. size 0 reads up to the block's own end. A
    // block whose header declares another width or height is refused as
    // soon as its header has been read. The result holds exactly the block.
    // False when it cannot be read: the file ends inside it, its header
    // does not match, or it is not one complete JPEG stream.
    static bool ReadJpgBlockBytes(const CDataFile& file, uint64_t offset, uint32_t size, int width, int height,
                                  std::vector<uint8_t>& out);
};
