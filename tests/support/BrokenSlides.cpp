/*
 * Builds copies of a sample TMAP slide for the tests, each with one deliberate fault, and empty
 * slides whose data files are mostly disk holes. Each small case copies the base slide into its
 * own caseN folder through CopySlide, then a change lambda edits that copy through Slide. Slide
 * keeps the index bytes in memory and rewrites the index file with SaveIndex after each edit.
 * Header edits copy the header out with HeaderOf, change it with a TMAPHeader setter and copy its
 * first kOldHeaderSize bytes back before saving. The JPEG helpers find markers in an encoded
 * stream so they can cut it to its headers or rewrite the size its frame header claims.
 */
#include "support/BrokenSlides.h"

#include "platform/ImageLoader.h"
#include "slide/TmapFormat.h"
#include "support/SampleSlides.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>

#include <unistd.h>

namespace testsupport {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

namespace {

// Reads the whole file as bytes; a file that cannot be opened gives an empty vector and no error.
Bytes Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Write(const std::string& path, const Bytes& bytes)
{
    // Truncates first, so an existing file is replaced rather than overwritten in part; only the
    // stream's state after the write shows a failure.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

// Grows or cuts a file to size bytes; what it grows by is a hole that
// reads as zeros and takes no room on the disk.
void Resize(const std::string& path, uint64_t size)
{
    // POSIX truncate needs the file to exist already; it never creates one.
    if (::truncate(path.c_str(), static_cast<off_t>(size)) != 0)
        throw std::runtime_error("cannot resize " + path);
}

Bytes Jpeg(int width, int height, unsigned char grey)
{
    // A flat picture with one grey value in all three channels, width x height x 3 bytes, encoded
    // as a 24-bit block at quality 80.
    const Bytes pixels(static_cast<size_t>(width) * height * 3, grey);
    std::vector<uint8_t> jpeg;
    if (!CImageLoader::EncodeJpgBlock(pixels.data(), width, height, 24, 80, 0, jpeg))
        throw std::runtime_error("cannot code a JPEG block");
    return jpeg;
}

// The index of a slide with its record checksum made right again.
void FixChecksum(Bytes& index)
{
    // Sums every byte after the header into an unsigned and keeps only the low byte: bytes that
    // sum to 300 store 44.
    unsigned sum = 0;
    for (size_t i = tmap::kHeaderSize; i < index.size(); ++i)
        sum += index[i];
    index[tmap::kOffChecksum] = static_cast<unsigned char>(sum);
}

TMAPHeader HeaderOf(const Bytes& index)
{
    // The index must hold at least kHeaderSize bytes; only that part is copied.
    TMAPHeader h;
    std::copy(index.begin(), index.begin() + tmap::kHeaderSize, h.bytes);
    return h;
}

// A slide of a folder of its own: its index and data files, which a case
// then changes.
struct Slide {
    std::string path;
    Bytes index;
    TMAPHeader Header() const { return HeaderOf(index); }
    // Data file k of this index, named by tmap::DataFileName after the index path.
    std::string Data(int k) const { return tmap::DataFileName(path, k); }
    // The last data file holds the overview in these slides, so edits to the overview use it;
    // DataFileCount must be at least 1.
    std::string LastData() const { return Data(Header().DataFileCount() - 1); }
    void SaveIndex(bool fixChecksum = true)
    {
        if (fixChecksum)
            FixChecksum(index);
        Write(path, index);
    }
    // Appends block to the last data file and makes it the overview.
    void NewOverview(const Bytes& block, int width, int height)
    {
        const std::string last = LastData();
        TMAPHeader h = Header();
        // The offset is the file's size before the append, which is where the appended block will
        // begin; reading it after the write would point past the block.
        h.SetOverviewOffset(static_cast<int32_t>(fs::file_size(last)));
        h.SetOverviewSize(width, height);
        // Copies back only the first kOldHeaderSize header bytes; the rest of the index stays as
        // it was.
        std::copy(h.bytes, h.bytes + tmap::kOldHeaderSize, index.begin());
        std::ofstream out(last, std::ios::binary | std::ios::app);
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
        if (!out)
            throw std::runtime_error("cannot write " + last);
        out.close();
        // Saves after the data file is closed, with the checksum recomputed for the new header.
        SaveIndex();
    }
};

Slide CopySlide(const std::string& from, const std::string& folder)
{
    // Copies every file in the source folder whose name starts with the index's stem and a dot
    // (rfind at 0 is a prefix test), so the index and its data files come along: stem S takes
    // S.TMAP and S.DT0.
    fs::create_directories(folder);
    const fs::path source(from);
    const std::string stem = source.stem().string();
    for (const auto& e : fs::directory_iterator(source.parent_path())) {
        const std::string name = e.path().filename().string();
        if (name.rfind(stem + ".", 0) == 0)
            fs::copy_file(e.path(), fs::path(folder) / name, fs::copy_options::overwrite_existing);
    }
    Slide s;
    s.path = (fs::path(folder) / source.filename()).string();
    s.index = Read(s.path);
    return s;
}

}  // namespace

void MakeEmptySlide(const std::string& path, sample::SampleOptions o)
{
    // With indexOnly the sample writer produces only the index; the data files are made below.
    o.indexOnly = true;
    std::string why;
    if (sample::MakeSampleSlide(path, o, nullptr, &why) != KV_OK)
        throw std::runtime_error("cannot make " + path + ": " + why);
    const TMAPHeader h = HeaderOf(Read(path));
    // Each data file is made empty first, so a data file left from an earlier run keeps no blocks.
    for (int k = 0; k < h.DataFileCount(); ++k)
        Write(tmap::DataFileName(path, k), {});
    const std::string last = tmap::DataFileName(path, h.DataFileCount() - 1);
    const Bytes overview = Jpeg(h.OverviewWidth(), h.OverviewHeight(), 200);
    // Grows the last data file to the overview offset as a hole, then appends a flat grey overview
    // of the header's size, so the overview sits exactly where the index points.
    Resize(last, static_cast<uint64_t>(h.OverviewOffset()));
    std::ofstream out(last, std::ios::binary | std::ios::app);
    out.write(reinterpret_cast<const char*>(overview.data()), static_cast<std::streamsize>(overview.size()));
    if (!out)
        throw std::runtime_error("cannot write " + last);
}

void MakeLargeEmptySlide(const std::string& path)
{
    sample::SampleOptions o;
    o.width = 100000;
    o.height = 100000;
    o.levels = 7;
    o.frameWidth = 1360;
    o.frameHeight = 1024;
    MakeEmptySlide(path, o);
}

namespace {

// Position of the first marker code of the given kind (0xFF, code) after
// the start of image, or 0.
size_t FindMarker(const Bytes& jpeg, const std::function<bool(unsigned char)>& code)
{
    // Starts at 2 to pass over the start-of-image marker, which lets 0 mean not found.
    for (size_t i = 2; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && code(jpeg[i + 1]))
            return i;
    return 0;
}

}  // namespace

std::vector<unsigned char> JpegHeaderOnly(std::vector<unsigned char> jpeg)
{
    // 0xDA is the start-of-scan marker; four bytes are needed to read its two-byte length.
    const size_t sos = FindMarker(jpeg, [](unsigned char c) { return c == 0xDA; });
    if (sos == 0 || sos + 4 > jpeg.size())
        throw std::runtime_error("no scan header");
    // The length is big-endian and counts its own two bytes, so the stream ends right after the
    // scan header: a marker at 600 with length 12 leaves 614 bytes, with no entropy data and no
    // end marker.
    const size_t length = (size_t{jpeg[sos + 2]} << 8) | jpeg[sos + 3];
    jpeg.resize(sos + 2 + length);
    return jpeg;
}

std::vector<unsigned char> JpegClaimingSize(std::vector<unsigned char> jpeg, int width, int height)
{
    // Codes 0xC0 to 0xC2 are the baseline, extended and progressive frame headers; 9 bytes reach
    // the end of the width field.
    const size_t sof = FindMarker(jpeg, [](unsigned char c) { return c >= 0xC0 && c <= 0xC2; });
    if (sof == 0 || sof + 9 > jpeg.size())
        throw std::runtime_error("no frame header");
    // After the marker come a two-byte length and a precision byte, then height and width
    // big-endian: 32767 is written as 0x7F, 0xFF.
    jpeg[sof + 5] = static_cast<unsigned char>(height >> 8);
    jpeg[sof + 6] = static_cast<unsigned char>(height);
    jpeg[sof + 7] = static_cast<unsigned char>(width >> 8);
    jpeg[sof + 8] = static_cast<unsigned char>(width);
    return jpeg;
}

std::vector<BrokenSlide> MakeBrokenSlides(const std::string& folder)
{
    // The small sample: 1000 x 700 in frames of 200 x 160, four levels,
    // focal layers -1 to 1, over several data files; its overview of
    // 125 x 88 is the last block of the last one.
    sample::SampleOptions o;
    o.width = 1000;
    o.height = 700;
    o.levels = 4;
    o.layers = 1;
    o.frameWidth = 200;
    o.frameHeight = 160;
    o.quality = 80;
    o.dataFileMaxBytes = 40000;
    // The base slide is made once, or copied from prepared fixtures by ProvideSampleSlide, and
    // every small case copies it.
    const std::string base = (fs::path(folder) / "base" / "S.TMAP").string();
    fs::create_directories(fs::path(base).parent_path());
    std::string why;
    if (ProvideSampleSlide(base, o, nullptr, &why) != KV_OK)
        throw std::runtime_error("cannot make the sample: " + why);

    // One row of the table: large picks an empty 100000 x 100000 slide instead of a copy of the
    // base, change makes the fault, and the flags and reason pass to BrokenSlide unchanged.
    struct Case {
        const char* name;
        bool large;
        bool opens;
        bool overviewBroken;  // see BrokenSlide
        const char* reason;   // see BrokenSlide
        std::function<void(Slide&)> change;
        bool localOnly = false;  // see BrokenSlide
    };
    // Byte offset of a block entry in a tile record: records follow the header at kTileRecordSize
    // each, and entries start 20 bytes into a record at kBlockEntrySize each.
    const auto offsetOfEntry = [](int record, int entry) {
        return static_cast<size_t>(tmap::kHeaderSize + record * tmap::kTileRecordSize + 20 +
                                   entry * tmap::kBlockEntrySize);
    };
    const Case cases[] = {
        {"the sample itself", false, true, false, "", [](Slide&) {}},
        {"a tile block beyond its data file", false, true, false, "S.DT0: block of level 0, column 0, row 0, layer 0 at offset 2130706432",
         [&](Slide& s) {
             // Sets the top byte of the first block's little-endian offset, which the expected
             // reason reads as offset 2130706432.
             s.index[offsetOfEntry(0, 0) + 4 + 3] = 0x7F;  // the first block's offset
             s.SaveIndex();
         }},
        {"a block size beyond its data file", false, true, false, "",
         [&](Slide& s) {
             // Sets the top byte of entry 20's size, so the recorded size is at least 268435456
             // bytes; the reason is empty because that read still succeeds.
             s.index[offsetOfEntry(0, 20) + 8 + 3] = 0x10;  // entry 20's size
             s.SaveIndex();
         }},
        {"a level block of a data file that does not exist", false, true, false, "S.DT31: block of level",
         [](Slide& s) {
             // The first byte of the index's last kLevelRecordSize bytes becomes 31, which the
             // expected reason names as data file S.DT31.
             s.index[s.index.size() - tmap::kLevelRecordSize] = 31;
             s.SaveIndex();
         }},
        {"frame blocks of a data file that does not exist", false, true, false, "S.DT31: block of level 0, column 0, row 0, layer 0",
         [](Slide& s) {
             // The same change on the first byte after the header, where the first tile record
             // begins.
             s.index[tmap::kHeaderSize] = 31;
             s.SaveIndex();
         }},
        {"a data file cut short", false, true, false, "S.DT0: block of level",
         [](Slide& s) {
             // With one data file, halving it would also cut the overview, which lies in the last
             // file; with two or more, only blocks of S.DT0 are lost and the slide still opens.
             if (s.Header().DataFileCount() < 2)
                 throw std::runtime_error("the sample has one data file");
             Resize(s.Data(0), static_cast<uint64_t>(fs::file_size(s.Data(0)) / 2));
         }},
        {"an overview offset beyond the last data file", false, false, true, "lies outside the file",
         [](Slide& s) {
             TMAPHeader h = s.Header();
             // Ten bytes past the end of the last data file.
             h.SetOverviewOffset(static_cast<int32_t>(fs::file_size(s.LastData()) + 10));
             std::copy(h.bytes, h.bytes + tmap::kOldHeaderSize, s.index.begin());
             s.SaveIndex();
         }},
        {"a negative overview offset", false, false, true, "at offset -1 lies outside the file",
         [](Slide& s) {
             TMAPHeader h = s.Header();
             h.SetOverviewOffset(-1);
             std::copy(h.bytes, h.bytes + tmap::kOldHeaderSize, s.index.begin());
             s.SaveIndex();
         }},
        {"an overview size other than its block's", false, false, true, "not a JPEG picture of that size",
         [](Slide& s) {
             TMAPHeader h = s.Header();
             // Four pixels wider than the overview block really is, so the decoded size disagrees
             // with the header.
             h.SetOverviewSize(h.OverviewWidth() + 4, h.OverviewHeight());
             std::copy(h.bytes, h.bytes + tmap::kOldHeaderSize, s.index.begin());
             s.SaveIndex();
         }},
        {"an overview cut short", false, false, true, "not a JPEG picture of that size",
         [](Slide& s) {
             const uint64_t size = fs::file_size(s.LastData());
             const auto at = static_cast<uint64_t>(s.Header().OverviewOffset());
             // Keeps the overview's start and half of the bytes from there to the end of the file.
             Resize(s.LastData(), at + (size - at) / 2);
         }},
        {"an overview wider than the image", false, false, true, "overview larger than the slide allows",
         [](Slide& s) { s.NewOverview(Jpeg(1100, 88, 180), 1100, 88); }},
        {"a 32767 x 32767 overview", false, false, true, "overview larger than the slide allows",
         [](Slide& s) { s.NewOverview(JpegClaimingSize(Jpeg(64, 48, 180), 32767, 32767), 32767, 32767); }},
        {"an overview block of a header and zeros", false, false, true, "not a JPEG picture of that size",
         [](Slide& s) {
             const TMAPHeader h = s.Header();
             Bytes data = Read(s.LastData());
             // Drops the overview and everything after it, then puts a header-only JPEG of the
             // right size at the same offset.
             data.resize(static_cast<size_t>(h.OverviewOffset()));
             const Bytes head = JpegHeaderOnly(Jpeg(h.OverviewWidth(), h.OverviewHeight(), 180));
             data.insert(data.end(), head.begin(), head.end());
             Write(s.LastData(), data);
             // The header is followed by 8 MiB of zeros that take no room on the disk.
             Resize(s.LastData(), data.size() + (8u << 20));
         }},
        {"a 4096 x 4096 overview of a large slide, a header and zeros", true, false, true, "not a JPEG picture of that size",
         [](Slide& s) {
             // A 4096 x 4096 24-bit picture would decode to 48 MiB, but the block holds only its
             // header.
             s.NewOverview(JpegHeaderOnly(Jpeg(4096, 4096, 180)), 4096, 4096);
             // 256 MiB of hole follow the block.
             Resize(s.LastData(), fs::file_size(s.LastData()) + (uint64_t{256} << 20));
         }},
        {"a 32767 x 32767 overview of a large slide, a header and zeros", true, false, true, "overview larger than the slide allows",
         [](Slide& s) {
             // The stream claims 32767 x 32767 but was coded from 64 x 48 pixels, and 4 GiB of
             // hole follow it.
             s.NewOverview(JpegHeaderOnly(JpegClaimingSize(Jpeg(64, 48, 180), 32767, 32767)), 32767, 32767);
             Resize(s.LastData(), fs::file_size(s.LastData()) + (uint64_t{4} << 30));
         }},
        {"a magnification of 0", false, false, false, "magnification not positive",
         [](Slide& s) {
             tmap::StoreU16(s.index.data() + tmap::kOffMagnification, 0);
             s.SaveIndex();
         }},
        {"tile records of focal layers the header does not count", false, false, false,
         "43 tile records, more than the 25 frames of its 5 x 5 grid in 1 focal layer",
         [](Slide& s) {
             s.index[tmap::kOffFocalLayers] = 0;  // 25 frames, but 43 records of layers -1 to 1
             s.SaveIndex();
         }},
        {"INT32_MAX tile records", false, false, false, "counts 2147483647 tile and",
         [](Slide& s) {
             // The count is set without adding any records, so the index is far shorter than the
             // count says.
             tmap::StoreU32(s.index.data() + tmap::kOffTileRecords, 0x7FFFFFFFu);
             s.SaveIndex();
         }},
        {"an extra block of 3 MiB behind the records", false, true, false, "",
         [](Slide& s) {
             // The reader skips the block: it is no part of the slide.
             tmap::StoreU32(s.index.data() + tmap::kOffExtraLength, 3u << 20);
             FixChecksum(s.index);  // over the records alone
             s.index.insert(s.index.end(), size_t{3} << 20, 0xA5);
             // false keeps the checksum taken before the extra block was appended; a fresh one
             // would sum its 3 MiB of 0xA5 in.
             s.SaveIndex(false);
         },
         true},
        {"a missing data file", false, false, false, "S.DT0: data file cannot be opened", [](Slide& s) { fs::remove(s.Data(0)); }},
    };

    std::vector<BrokenSlide> out;
    int number = 0;
    for (const Case& c : cases) {
        // Cases are numbered in table order from case0, one folder each.
        const fs::path place = fs::path(folder) / ("case" + std::to_string(number++));
        Slide s;
        if (c.large) {
            // Made afresh for each case: a copy would fill its data file's hole.
            fs::create_directories(place);
            s.path = (place / "L.TMAP").string();
            MakeLargeEmptySlide(s.path);
            s.index = Read(s.path);
        } else {
            s = CopySlide(base, place.string());
        }
        // A change that throws stops the whole table, so no list is returned.
        c.change(s);
        BrokenSlide b;
        b.name = c.name;
        b.path = s.path;
        b.opens = c.opens;
        b.overviewBroken = c.overviewBroken;
        b.reason = c.reason;
        b.localOnly = c.localOnly;
        // Large cases report the size MakeLargeEmptySlide uses; the others report the base
        // sample's size.
        b.width = c.large ? 100000 : o.width;
        b.height = c.large ? 100000 : o.height;
        out.push_back(b);
    }
    return out;
}

}  // namespace testsupport
