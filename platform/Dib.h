#pragma once
// CDib: a device-independent bitmap in memory.
//
// Rows are stored bottom-up (the first row in memory is the bottom row of
// the picture), each row padded to a multiple of 4 bytes. Pixels are 8-bit
// grey or 24-bit in blue, green, red byte order. Painting is not part of
// this class; it only holds and reshapes pixels.

#include <cstddef>
#include <cstdint>
#include <vector>

class CDib {
public:
    CDib() = default;
    // A blank (all zero) picture; an invalid size leaves it empty.
    CDib(int width, int height, int bits);
    virtual ~CDib() = default;

    CDib(const CDib&) = default;
    CDib& operator=(const CDib&) = default;
    CDib(CDib&&) noexcept = default;
    CDib& operator=(CDib&&) noexcept = default;

    // Makes a blank (all zero) picture and returns its pixels, or null for
    // a width or height below 1, bits other than 8 and 24, a size that does
    // not fit in memory; the picture is then empty.
    uint8_t* Create(int width, int height, int bits);

    // Copies a top-down, unpadded buffer of width * height * bits/8 bytes
    // in (the caller keeps and frees its buffer). flags must be 0.
    // Nonzero on success.
    bool MakeBMPFromRaw(const uint8_t* pixels, int width, int height, int bits, int flags = 0);
    // Copies the rows of a decoded picture in: rows bottom-up, each
    // rowLength bytes apart (at least width * bitCount/8), bitCount 8 or 24.
    bool MakeBMPFromXImg(const uint8_t* bits, int width, int height, int bitCount, int rowLength);

    uint8_t* GetDIBData() { return m_data.empty() ? nullptr : m_data.data(); }
    const uint8_t* GetDIBData() const { return m_data.empty() ? nullptr : m_data.data(); }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    int GetColorBits() const { return m_bits; }
    // Padded length of one row in bytes.
    int GetBytePerLine() const { return m_bytesPerLine; }
    size_t GetDataSize() const { return m_data.size(); }
    bool IsEmpty() const { return m_data.empty(); }

    // Row y counted from the top of the picture (0 = top row).
    uint8_t* GetRow(int y) { return m_data.data() + RowOffset(y); }
    const uint8_t* GetRow(int y) const { return m_data.data() + RowOffset(y); }

    // Sets every pixel byte (padding included) to value.
    void ClearData(uint8_t value);
    // Makes this picture a copy of source. Nonzero on success.
    bool Copy(const CDib& source);

    // Mirror the rows top to bottom, and turn the picture by 180 degrees,
    // in place. pixels holds height rows of the padded length of width
    // pixels at this picture's colour depth (normally GetDIBData(),
    // GetWidth(), GetHeight()).
    void FlipData(uint8_t* pixels, int width, int height) const;
    void UpsideDown(uint8_t* pixels, int width, int height) const;
    void FlipData() { FlipData(GetDIBData(), m_width, m_height); }
    void UpsideDown() { UpsideDown(GetDIBData(), m_width, m_height); }

    // Padded row length for a width and depth; 0 when it would overflow.
    static int BytesPerLine(int width, int bits);

private:
    size_t RowOffset(int y) const
    {
        return static_cast<size_t>(m_height - 1 - y) * static_cast<size_t>(m_bytesPerLine);
    }

    std::vector<uint8_t> m_data;
    int m_width = 0;
    int m_height = 0;
    int m_bits = 0;
    int m_bytesPerLine = 0;
};
