/*
 * Builds and reshapes bottom-up, 4-byte-padded 8- or 24-bit pixel buffers held in one vector.
 * Create is the single place that sizes the buffer and sets width, height, depth and row length.
 * Each loader and Copy calls it first, so a failed load leaves an empty picture with all four
 * fields zero. Row copies move only width times bytes-per-pixel bytes, so the padding keeps the
 * zero that Create wrote.
 */
#include "platform/Dib.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <stdexcept>

namespace {

bool ValidDepth(int bits) { return bits == 8 || bits == 24; }

}  // namespace

CDib::CDib(int width, int height, int bits) { Create(width, height, bits); }

int CDib::BytesPerLine(int width, int bits)
{
    if (width < 1 || !ValidDepth(bits))
        return 0;
    int64_t raw = static_cast<int64_t>(width) * (bits / 8);
    // Rounds up to a multiple of 4: a width of 5 at 24 bits gives 15 raw bytes, padded to 16.
    int64_t padded = (raw + 3) & ~int64_t{3};
    return padded > INT_MAX ? 0 : static_cast<int>(padded);
}

uint8_t* CDib::Create(int width, int height, int bits)
{
    // The old buffer is released before the new one is allocated, so a failed call leaves the
    // picture empty rather than holding the previous pixels.
    m_data.clear();
    m_data.shrink_to_fit();
    m_width = m_height = m_bits = m_bytesPerLine = 0;
    int bpl = BytesPerLine(width, bits);
    if (bpl == 0 || height < 1)
        return nullptr;
    // length_error is caught as well as bad_alloc, since the row length times the height may
    // exceed what a vector can hold.
    try {
        m_data.assign(static_cast<size_t>(bpl) * static_cast<size_t>(height), 0);
    } catch (const std::bad_alloc&) {
        return nullptr;
    } catch (const std::length_error&) {
        return nullptr;
    }
    m_width = width;
    m_height = height;
    m_bits = bits;
    m_bytesPerLine = bpl;
    return m_data.data();
}

bool CDib::MakeBMPFromRaw(const uint8_t* pixels, int width, int height, int bits, int flags)
{
    if (pixels == nullptr || flags != 0 || Create(width, height, bits) == nullptr)
        return false;
    const size_t rowBytes = static_cast<size_t>(width) * (bits / 8);
    // Source row y counts from the top, and so does GetRow, so this copy stores the top-down input
    // bottom-up.
    for (int y = 0; y < height; ++y)
        std::memcpy(GetRow(y), pixels + static_cast<size_t>(y) * rowBytes, rowBytes);
    return true;
}

bool CDib::MakeBMPFromXImg(const uint8_t* bits, int width, int height, int bitCount, int rowLength)
{
    if (bits == nullptr || !ValidDepth(bitCount) || width < 1 ||
        static_cast<int64_t>(rowLength) < static_cast<int64_t>(width) * (bitCount / 8))
        return false;
    if (Create(width, height, bitCount) == nullptr)
        return false;
    const size_t rowBytes = static_cast<size_t>(width) * (bitCount / 8);
    // Both sides keep their rows bottom-up.
    for (int row = 0; row < height; ++row)
        std::memcpy(m_data.data() + static_cast<size_t>(row) * m_bytesPerLine,
                    bits + static_cast<size_t>(row) * static_cast<size_t>(rowLength), rowBytes);
    return true;
}

void CDib::ClearData(uint8_t value) { std::fill(m_data.begin(), m_data.end(), value); }

bool CDib::Copy(const CDib& source)
{
    if (this == &source)
        return true;
    // An empty source empties this picture but is reported as a failure.
    if (source.IsEmpty()) {
        Create(0, 0, 0);
        return false;
    }
    if (Create(source.m_width, source.m_height, source.m_bits) == nullptr)
        return false;
    std::memcpy(m_data.data(), source.m_data.data(), m_data.size());
    return true;
}

void CDib::FlipData(uint8_t* pixels, int width, int height) const
{
    const int bpl = BytesPerLine(width, m_bits);
    if (pixels == nullptr || bpl == 0 || height < 2)
        return;
    std::vector<uint8_t> tmp(static_cast<size_t>(bpl));
    // Rows are swapped from both ends toward the middle; with an odd height the middle row stays
    // in place.
    for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
        uint8_t* a = pixels + static_cast<size_t>(top) * bpl;
        uint8_t* b = pixels + static_cast<size_t>(bottom) * bpl;
        std::memcpy(tmp.data(), a, bpl);
        std::memcpy(a, b, bpl);
        std::memcpy(b, tmp.data(), bpl);
    }
}

void CDib::UpsideDown(uint8_t* pixels, int width, int height) const
{
    const int bpl = BytesPerLine(width, m_bits);
    if (pixels == nullptr || bpl == 0 || height < 1)
        return;
    FlipData(pixels, width, height);
    const int bpp = m_bits / 8;
    for (int row = 0; row < height; ++row) {
        uint8_t* line = pixels + static_cast<size_t>(row) * bpl;
        // Within each row, pixels are swapped end to end, bpp bytes at a time. Together with the
        // row flip, this turns the picture by 180 degrees.
        for (int l = 0, r = width - 1; l < r; ++l, --r)
            std::swap_ranges(line + l * bpp, line + (l + 1) * bpp, line + r * bpp);
    }
}
