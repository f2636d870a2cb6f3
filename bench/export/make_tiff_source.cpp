// Writes the picture of a sample slide's level 0 (slide/SampleSlide.h) as a
// tiled JPEG TIFF, so another tool can read the same pixels as the slide
// that tmaptool make-sample writes.
//
//   bench_export_tiff OUT.tif WIDTH HEIGHT [QUALITY]

#include "slide/SampleSlide.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_export_tiff OUT.tif WIDTH HEIGHT [QUALITY]\n");
        return 1;
    }
    // std::atoi yields 0 for text that is not a number, so a bad width or height fails the check
    // below.
    const int width = std::atoi(argv[2]), height = std::atoi(argv[3]);
    const int quality = argc > 4 ? std::atoi(argv[4]) : 75;
    constexpr int kTile = 256;
    // The 8 in the mode asks libtiff for a BigTIFF file, so outputs past 4 GB can still be
    // written.
    TIFF* tif = TIFFOpen(argv[1], "w8");
    if (tif == nullptr || width < 1 || height < 1)
        return 2;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, kTile);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, kTile);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
    // With JPEGCOLORMODE_RGB, libtiff takes RGB pixels and converts them to the YCbCr that the
    // JPEG data holds, which is why the buffers passed below are RGB.
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
    TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    TIFFSetField(tif, TIFFTAG_JPEGQUALITY, quality);

    // Tiles per row, rounded up: a width of 1000 gives 4 tiles, the last covering pixels 768 to
    // 1023.
    const int across = (width + kTile - 1) / kTile;
    std::vector<uint8_t> bgr(kTile * kTile * 3), rgb(kTile * kTile * 3);
    for (int ty = 0; ty < height; ty += kTile) {
        for (int tx = 0; tx < width; tx += kTile) {
            // Every tile, including those on the right and bottom edges, is filled and written at
            // the full 256 x 256, since TIFF tiles are always whole; pixels past the width or
            // height are padding.
            sample::FillSampleBlock(bgr.data(), kTile, kTile, tx, ty, 1, 0, 0);
            // Swaps the first and third byte of each pixel to turn the filled BGR order into RGB.
            for (size_t i = 0; i < bgr.size(); i += 3) {
                rgb[i] = bgr[i + 2];
                rgb[i + 1] = bgr[i + 1];
                rgb[i + 2] = bgr[i];
            }
            // Tiles are numbered row by row: with 4 tiles across, the tile at tx 512, ty 256 is 1
            // * 4 + 2 = 6.
            if (TIFFWriteEncodedTile(tif, static_cast<uint32_t>((ty / kTile) * across + tx / kTile), rgb.data(),
                                     static_cast<tmsize_t>(rgb.size())) < 0) {
                TIFFClose(tif);
                return 3;
            }
        }
    }
    TIFFClose(tif);
    return 0;
}
