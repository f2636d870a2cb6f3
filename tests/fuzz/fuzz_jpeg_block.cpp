// JPEG blocks of any content, from memory and from a file: a decode either
// fails or fills exactly the caller's buffer, and a block is never decoded
// at dimensions other than its own.
//
// Input: one byte of switches (bit 0 red/blue swap, bits 1-2 coding
// option, bit 3 ask for 8 bits, bit 4 read through a file with an open
// size), then the block.

#include "FuzzFiles.h"
#include "platform/DataFile.h"
#include "platform/ImageLoader.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t switches = data[0];
    const uint8_t* block = data + 1;
    const size_t length = size - 1;
    CImageLoader::FindJpgBlockEnd(block, length);

    // The header read on a first piece agrees with the whole stream's.
    int pw = 0, ph = 0, pbits = 0;
    const CImageLoader::HeaderPrefix prefix = CImageLoader::ReadJpgHeaderPrefix(block, length, &pw, &ph, &pbits);
    int w = 0, h = 0, bits = 0;
    if (!CImageLoader::ReadJpgBlockInfo(block, length, &w, &h, &bits))
        return 0;
    if (prefix == CImageLoader::HeaderPrefix::Found && (pw != w || ph != h || pbits != bits))
        __builtin_trap();
    if (switches & 8)
        bits = 8;
    // Keep each decode small: the fuzzer looks for faults, not memory.
    if (static_cast<int64_t>(w) * h > (int64_t{1} << 20))
        return 0;
    const size_t pictureBytes = static_cast<size_t>(w) * h * (bits / 8);
    constexpr size_t kGuard = 64;
    std::vector<uint8_t> pixels(pictureBytes + kGuard, 0xA5);
    CImageLoader loader;
    const int option = (switches >> 1) & 3;
    const int swap = switches & 1;
    if (switches & 16) {
        CDataFile file;
        if (!file.OpenRead(FuzzWriteFile("block.DT0", block, length)))
            std::abort();
        loader.LoadJpgBlock(file, 0, 0, pixels.data(), w, h, bits, option, swap);
    } else {
        loader.LoadJpgBlock(block, pixels.data(), length, w, h, bits, option, swap);
    }
    for (size_t i = pictureBytes; i < pixels.size(); ++i)
        if (pixels[i] != 0xA5)
            std::abort();

    // The same block asked at another size is refused untouched.
    std::vector<uint8_t> other(static_cast<size_t>(w + 1) * h * 3, 0x5A);
    if (loader.LoadJpgBlock(block, other.data(), length, w + 1, h, 24, option, swap))
        std::abort();
    for (uint8_t b : other)
        if (b != 0x5A)
            std::abort();
    return 0;
}
