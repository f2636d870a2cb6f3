#pragma once
// The TMAP slide container: a header and index file ("S.TMAP") beside 1 to
// 32 data files ("S.DT0", "S.DT1", ...) of concatenated JPEG blocks.
//
// This header holds the in-memory records, the header field accessors, the
// data-file naming rules, the record serialisation and checksum, and the
// range checks that users of a read index apply. Reading and writing the
// index file are CQL_Interface::ReadTMAPInfo and ::WriteTMAPInfo.
//
// On disk every number is little-endian; records are serialised field by
// field (SerializeTileRecord and friends), never copied as structs.

#include "slide/KvTypes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tmap {

// Header offsets.
enum HeaderOffset : int {
    kOffMagic = 0,        // "TMAP" and the character '0'
    kOffVersion = 5,      // version digit '2' to '5'
    kOffFocalLayers = 6,  // focal layers on each side of the main plane
    kOffReserved7 = 7,
    kOffDataFiles = 8,        // number of data files, 1 to 32
    kOffLevels = 9,           // pyramid levels, 1 to 10
    kOffBitsPerPixel = 10,    // 8 or 24
    kOffChecksum = 11,        // sum of the record bytes modulo 256
    kOffZoomStep = 12,        // linear scale between adjacent levels
    kOffByte13 = 13,          // written as 10
    kOffCodingOption = 14,    // handed to the block codec unchanged
    kOffRedBlue = 15,         // bit 0: red/blue swap
    kOffPixelSize = 16,       // float
    kOffTileRecords = 20,     // int32
    kOffMagnification = 24,   // int16
    kOffColumns = 26,         // int16
    kOffRows = 28,            // int16
    kOffFrameWidth = 30,      // int16
    kOffFrameHeight = 32,     // int16
    kOffBlockWidth = 34,      // int16
    kOffBlockHeight = 36,     // int16
    kOffOverviewWidth = 38,   // int16
    kOffOverviewHeight = 40,  // int16
    kOffReserved42 = 42,
    kOffLevelRecords = 44,    // int32
    kOffImageWidth = 48,      // int32
    kOffImageHeight = 52,     // int32
    kOffOverviewOffset = 56,  // int32, in the last data file
    kOffExtraLength = 60,     // int32, version 5 only
};

constexpr int kOldHeaderSize = 60;       // versions 2 to 4
constexpr int kHeaderSize = 192;         // version 5
constexpr int kTileRecordSize = 308;     // version 5 layout
constexpr int kOldTileRecordSize = 304;  // versions 3 and 4
constexpr int kV2TileRecordSize = 208;
constexpr int kLevelRecordSize = 20;  // versions 3 to 5
constexpr int kV2LevelRecordSize = 16;
constexpr int kBlockEntrySize = 12;
constexpr int kV2BlockEntrySize = 8;
constexpr int kBlockEntries = 24;
constexpr int kMaxDataFiles = 32;
constexpr int kMaxLevels = 10;

// Little-endian field access.
inline uint16_t LoadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t LoadU32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
inline int16_t LoadI16(const uint8_t* p) { return static_cast<int16_t>(LoadU16(p)); }
inline int32_t LoadI32(const uint8_t* p) { return static_cast<int32_t>(LoadU32(p)); }
inline void StoreU16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void StoreU32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

}  // namespace tmap

// One JPEG block of a tile record.
struct TMAPBlockEntry {
    uint8_t level = 0;
    uint8_t subColumn = 0;  // sub-block column within the frame
    uint8_t subRow = 0;     // sub-block row within the frame
    uint8_t reserved = 0;
    uint32_t offset = 0;  // byte offset in the data file
    uint32_t size = 0;    // byte size of the block
};

// One camera frame of one focal layer (version-5 layout).
struct TMAPTileRecord {
    uint8_t dataFile = 0;  // data-file number of all its blocks
    int8_t layer = 0;      // focal layer, -n to n
    uint8_t reserved[2] = {0, 0};
    int8_t dxAbove = 0;  // displacement against the frame above, level-0 pixels
    int8_t dyAbove = 0;
    int8_t dxLeft = 0;  // displacement against the frame to the left
    int8_t dyLeft = 0;
    int16_t column = 0;  // -1: empty grid cell
    int16_t row = 0;
    int32_t x = 0;  // top-left corner, level-0 pixels
    int32_t y = 0;
    TMAPBlockEntry blocks[tmap::kBlockEntries] = {};

    // A record whose first block has size 0 carries no blocks.
    bool IsEmpty() const { return blocks[0].size == 0; }
};

// One block of a level the tile records do not carry, cut from the whole
// mosaic.
struct TMAPLevelRecord {
    uint8_t dataFile = 0;
    uint8_t level = 0;
    uint8_t reserved[2] = {0, 0};
    int32_t x = 0;  // top-left corner, level-0 pixels
    int32_t y = 0;
    uint32_t offset = 0;
    uint32_t size = 0;
};

// The 192 header bytes with typed access to its fields. For versions 2 to
// 4 the bytes from offset 60 on are zero.
struct TMAPHeader {
    uint8_t bytes[tmap::kHeaderSize] = {};

    uint8_t GetU8(int off) const { return bytes[off]; }
    int16_t GetI16(int off) const;
    int32_t GetI32(int off) const;
    uint32_t GetU32(int off) const;
    float GetF32(int off) const;
    void SetU8(int off, uint8_t v) { bytes[off] = v; }
    void SetI16(int off, int16_t v);
    void SetI32(int off, int32_t v);
    void SetF32(int off, float v);

    // "TMAP" followed by the character '0'.
    bool HasMagic() const;
    // Writes "TMAP0" and the version digit.
    void SetMagic(int version);
    // The version as a number (the digit minus '0').
    int Version() const { return bytes[tmap::kOffVersion] - '0'; }

    int FocalLayers() const { return bytes[tmap::kOffFocalLayers]; }
    int DataFileCount() const { return bytes[tmap::kOffDataFiles]; }
    int LevelCount() const { return bytes[tmap::kOffLevels]; }
    int BitsPerPixel() const { return bytes[tmap::kOffBitsPerPixel]; }
    uint8_t Checksum() const { return bytes[tmap::kOffChecksum]; }
    int ZoomStep() const { return bytes[tmap::kOffZoomStep]; }
    int CodingOption() const { return bytes[tmap::kOffCodingOption]; }
    uint8_t RedBlueFlag() const { return bytes[tmap::kOffRedBlue]; }
    float PixelSize() const { return GetF32(tmap::kOffPixelSize); }
    int32_t TileRecordCount() const { return GetI32(tmap::kOffTileRecords); }
    int Magnification() const { return GetI16(tmap::kOffMagnification); }
    int Columns() const { return GetI16(tmap::kOffColumns); }
    int Rows() const { return GetI16(tmap::kOffRows); }
    int FrameWidth() const { return GetI16(tmap::kOffFrameWidth); }
    int FrameHeight() const { return GetI16(tmap::kOffFrameHeight); }
    int BlockWidth() const { return GetI16(tmap::kOffBlockWidth); }
    int BlockHeight() const { return GetI16(tmap::kOffBlockHeight); }
    int OverviewWidth() const { return GetI16(tmap::kOffOverviewWidth); }
    int OverviewHeight() const { return GetI16(tmap::kOffOverviewHeight); }
    int32_t LevelRecordCount() const { return GetI32(tmap::kOffLevelRecords); }
    int32_t ImageWidth() const { return GetI32(tmap::kOffImageWidth); }
    int32_t ImageHeight() const { return GetI32(tmap::kOffImageHeight); }
    int32_t OverviewOffset() const { return GetI32(tmap::kOffOverviewOffset); }
    int32_t ExtraLength() const { return GetI32(tmap::kOffExtraLength); }

    void SetFocalLayers(int n) { bytes[tmap::kOffFocalLayers] = static_cast<uint8_t>(n); }
    void SetDataFileCount(int n) { bytes[tmap::kOffDataFiles] = static_cast<uint8_t>(n); }
    void SetLevelCount(int n) { bytes[tmap::kOffLevels] = static_cast<uint8_t>(n); }
    void SetBitsPerPixel(int n) { bytes[tmap::kOffBitsPerPixel] = static_cast<uint8_t>(n); }
    void SetZoomStep(int n) { bytes[tmap::kOffZoomStep] = static_cast<uint8_t>(n); }
    void SetCodingOption(int n) { bytes[tmap::kOffCodingOption] = static_cast<uint8_t>(n); }
    void SetRedBlueFlag(uint8_t v) { bytes[tmap::kOffRedBlue] = v; }
    void SetPixelSize(float v) { SetF32(tmap::kOffPixelSize, v); }
    void SetTileRecordCount(int32_t n) { SetI32(tmap::kOffTileRecords, n); }
    void SetMagnification(int v) { SetI16(tmap::kOffMagnification, static_cast<int16_t>(v)); }
    void SetColumns(int v) { SetI16(tmap::kOffColumns, static_cast<int16_t>(v)); }
    void SetRows(int v) { SetI16(tmap::kOffRows, static_cast<int16_t>(v)); }
    void SetFrameSize(int w, int h);
    void SetBlockSize(int w, int h);
    void SetOverviewSize(int w, int h);
    void SetLevelRecordCount(int32_t n) { SetI32(tmap::kOffLevelRecords, n); }
    void SetImageSize(int32_t w, int32_t h);
    void SetOverviewOffset(int32_t v) { SetI32(tmap::kOffOverviewOffset, v); }
    void SetExtraLength(int32_t v) { SetI32(tmap::kOffExtraLength, v); }
};

// The in-memory description of a TMAP: the header and three pointers.
// CQL_Interface::ReadTMAPInfo allocates the two record arrays with new[]
// and the caller frees them (FreeTMAPInfo, or a TMAPInfoGuard), whatever
// the read's result; the extra-block pointer stays null after a read. For
// writing the caller fills all of it (extra is read only when the header's
// extra length is above 0).
struct TMAPInfo {
    TMAPHeader header;
    TMAPTileRecord* tileRecords = nullptr;
    TMAPLevelRecord* levelRecords = nullptr;
    uint8_t* extra = nullptr;
};

// Frees the record arrays (delete[]) and the extra block (delete[]) and
// clears the pointers.
void FreeTMAPInfo(TMAPInfo& info);

// Frees a TMAPInfo's arrays when it goes out of scope.
class TMAPInfoGuard {
public:
    explicit TMAPInfoGuard(TMAPInfo& info) : m_info(info) {}
    ~TMAPInfoGuard() { FreeTMAPInfo(m_info); }
    TMAPInfoGuard(const TMAPInfoGuard&) = delete;
    TMAPInfoGuard& operator=(const TMAPInfoGuard&) = delete;

private:
    TMAPInfo& m_info;
};

namespace tmap {

// Field-by-field serialisation of the version-5 record layouts.
void SerializeTileRecord(const TMAPTileRecord& record, uint8_t* out);    // 308 bytes
void SerializeLevelRecord(const TMAPLevelRecord& record, uint8_t* out);  // 20 bytes
TMAPTileRecord ParseTileRecord(const uint8_t* in);
TMAPBlockEntry ParseBlockEntry(const uint8_t* in);  // 12 bytes
TMAPLevelRecord ParseLevelRecord(const uint8_t* in);

// Sum modulo 256 of every byte of the tile records (308-byte layout)
// followed by the level records (20-byte layout).
uint8_t Checksum(const TMAPTileRecord* tiles, size_t tileCount, const TMAPLevelRecord* levels, size_t levelCount);

// Block entries in use per tile record for a zoom step and level count:
// zoom step 2: 16, 20 or 21; zoom step 4: 16 or 17; any other step: 0.
// The caller limits a zoom step to 2..4 first where that is wanted.
int BlockEntriesInUse(int zoomStep, int levels);

// Name of local data file k: everything after the last '.' of the file
// name replaced by "DT" and k ("/a/S.TMAP" -> "/a/S.DT0"). Empty when the
// file name has no '.' or k is outside 0 to 31.
std::string DataFileName(const std::string& indexPath, int k);
// (A remote slide's data files: lumavo::net::SlideAddress::DataFileUrl.)
// The text after the last '.' of the file name ("" when there is none).
std::string Extension(const std::string& path);
// True when the extension is "TMAP" in any case.
bool IsTmapPath(const std::string& path);
// Writes the red/blue byte (offset 15) of the index file at indexPath and
// nothing else. False when the file cannot be opened or written.
bool WriteRedBlueFlag(const std::string& indexPath, uint8_t value);
// The red/blue byte as the index reader leaves it, from the byte stored in
// a file of the given version: versions 2 to 4 read 0 as 1 (swapped);
// otherwise only bit 0 counts. Everything that decodes a slide's blocks or
// changes its flag starts from this value, so a slide shows the same
// colours everywhere and Change RB (this value plus one) always flips them.
uint8_t NormalisedRedBlue(int version, uint8_t stored);

// The header test every reader of an index file makes before it believes
// any other field (the index read, the bound of an index download, the
// group thumbnails): the magic "TMAP0", a version digit from 2 to 5 and 8
// or 24 bits per pixel. Only bytes 0 to 10 are read. The thumbnails take a
// header of 0 bits per pixel as one of 24 (ZeroBits::Read24).
enum class ZeroBits { Refused, Read24 };
bool IsReadableHeader(const TMAPHeader& header, ZeroBits zeroBits = ZeroBits::Refused);
// Why IsReadableHeader refuses header (zero bits refused), in words; ""
// when it takes it.
std::string HeaderRefusal(const TMAPHeader& header);

// Limits of the values a slide document relies on.
constexpr int kMaxBlockSide = 2048;
constexpr int64_t kMaxBlockPixels = int64_t{1024} * 1024;  // the largest block a tile cache holds
constexpr int64_t kGridCellsFree = int64_t{1} << 20;       // grid cells allowed on top of those the records pay for
constexpr int kGridCellsPerRecord = 64;
// The most level-0 block positions any slide may have: a frame is 4 x 4
// blocks, so the builder's grid of kMaxTileRecords frames fits in half of it.
constexpr int64_t kMaxGridCells = int64_t{1} << 24;

// The builder's pyramid for a grid of columns x rows frames: the levels
// (floor(log2(max(columns, rows))), limited to 1 to 10) and the overview
// divisor D: one overview pixel stands for D x D image pixels.
int LevelsForGrid(int columns, int rows);
int OverviewDivisor(int columns, int rows, int levels);

// The overview a slide may carry. The builder's overview of a slide is its
// image divided by the overview divisor of its frame grid: a picture of at
// most a few thousand pixels a side, whatever the slide's size. Older
// slides and other writers choose other divisors, so an overview may be
// larger than the builder's, but never wider or higher than the image
// itself (plus the pixel the builder adds), never more than kOverviewFreeSide
// or twice the builder's side, whichever is more, on either side, and never
// more than kMaxOverviewPixels in all (the picture is decoded whole).
constexpr int kOverviewFreeSide = 4096;
constexpr int64_t kMaxOverviewPixels = int64_t{4096} * 4096;
// The largest overview width and height the header's image and frame sizes
// allow (0 when they are not positive).
void MaxOverviewSize(const TMAPHeader& header, int& width, int& height);
// True when the header's overview size is positive and within those
// bounds; why receives a short reason otherwise. Only bytes 0 to 59 are
// read.
bool OverviewSizeAllowed(const TMAPHeader& header, std::string* why = nullptr);

// The most records an index can hold, whatever its header counts. The
// builder writes one tile record per frame of its grid and focal layer: a
// whole 25 x 75 mm slide scanned at 80x is 200000 x 600000 pixels, 98125
// frames of 1280 x 960 a layer, so kMaxTileRecords holds it with two focal
// layers on each side (490625 records). Memory stays bounded: a document
// keeps about 2 KiB a record while it builds its tile index (the record,
// 32 pool nodes and the grid cells of its blocks), a gigabyte at the cap.
// The builder and the sample writer refuse to write an index beyond these
// bounds, so every slide they write opens.
constexpr int32_t kMaxTileRecords = 1 << 19;
constexpr int32_t kMaxLevelRecords = 1 << 20;
// The most tile and level records the header's geometry allows: one tile
// record per frame of the columns x rows grid and focal layer (versions 2
// and 3 have one layer), and one level record per block position of every
// level (the document's grid cells), each within the caps above. Only
// bytes 0 to 59 are read; 0 for a grid, image or block size that is
// negative (or zero where a count depends on it).
int64_t MaxTileRecords(const TMAPHeader& header);
int64_t MaxLevelRecords(const TMAPHeader& header);
// Why an index of header's geometry cannot hold count tile (level) records,
// naming the bound it exceeds: the frames of its grid and focal layers (the
// block positions of its levels) or the cap above. "" when it can. The
// reader refuses such an index; the builder and the sample writer refuse
// to write one.
std::string TileRecordRefusal(const TMAPHeader& header, int64_t count);
std::string LevelRecordRefusal(const TMAPHeader& header, int64_t count);

// Range checks on a read index that the reader itself does not make: 1 to
// 32 data files, 1 to 10 levels, a known colour depth, a positive
// magnification, positive image, frame and block sizes, blocks small enough
// for the tile cache, an overview size OverviewSizeAllowed takes, record
// counts within what the geometry allows (TileRecordRefusal,
// LevelRecordRefusal), and a level-0 block grid no larger than its records
// justify and never beyond kMaxGridCells (so a header cannot make a
// document allocate without bound). The extra block is not read, so its
// length does not matter here. The window, every tmaptool command and the
// builder apply it to every slide they read. KV_OK or KV_FILE_ERROR; why
// receives a short reason.
KV_RV ValidateTmapGeometry(const TMAPInfo& info, std::string* why = nullptr);

// Checks every block the records list (each used entry of each non-empty
// tile record, each level record) and the overview offset against the
// sizes of the data files: the data-file number is below the count and the
// block lies inside its file. With sizesAreBounds (a version-2 index, whose
// sizes are width * height * 3 for every block) only the block's start must
// lie inside its file. KV_OK or KV_FILE_ERROR; why receives the first
// block outside its file: its record, entry, level, offset and size.
KV_RV CheckTmapBlocks(const TMAPInfo& info, const std::vector<uint64_t>& dataFileSizes, std::string* why = nullptr,
                      bool sizesAreBounds = false);

// The size of an index file follows from its header: the header, the tile
// and level records it counts, and (version 5) the extra block. These give
// the largest a file can be, to bound a download of one.
//
// The first bytes that tell (the 60-byte header and the extra length).
constexpr size_t kIndexHeadBytes = 64;
// The longest extra block a downloaded index may carry. The reader skips
// the block and the builder writes none, so a local slide may carry any;
// this only bounds the copy of a remote index.
constexpr int32_t kMaxExtraBytes = 1 << 20;
// The largest any index file can be: a version-5 header with every count
// at the most an index can hold.
constexpr uint64_t kMaxIndexFileBytes = uint64_t{kHeaderSize} + uint64_t{kMaxTileRecords} * kTileRecordSize +
                                        uint64_t{kMaxLevelRecords} * kLevelRecordSize + uint64_t{kMaxExtraBytes};
// The largest the index file that begins with head (length bytes of it)
// can be; 0 when head is no index header the reader takes (magic, version,
// colour depth or a negative count) or counts more records than its
// geometry allows (MaxTileRecords, MaxLevelRecords) or a longer extra block
// than kMaxExtraBytes, and then why (when given) receives the reason;
// UINT64_MAX when length is too short to tell.
uint64_t MaxIndexFileSize(const uint8_t* head, size_t length, std::string* why = nullptr);

}  // namespace tmap
