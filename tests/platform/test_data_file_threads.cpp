// Two threads reading one open data file at once see their own bytes.

#include "platform/DataFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

TEST(DataFileThreads, ConcurrentPositionalReads)
{
    const testsupport::TempDir folder;
    const std::string& dir = folder.Root();
    const std::string path = dir + "/data.DT0";
    // Each of the 256 blocks of 4096 bytes gets bytes b ^ (i * 7), cut to 8 bits, so every block
    // differs from the others: byte 0 is 0 in block 0 and 1 in block 1, and a read from the wrong
    // offset shows wrong bytes.
    constexpr int kBlocks = 256, kBlockSize = 4096;
    {
        CDataFile out;
        ASSERT_TRUE(out.Create(path));
        std::vector<uint8_t> block(kBlockSize);
        for (int b = 0; b < kBlocks; ++b) {
            for (int i = 0; i < kBlockSize; ++i)
                block[static_cast<size_t>(i)] = static_cast<uint8_t>(b ^ (i * 7));
            ASSERT_TRUE(out.Write(block.data(), block.size()));
        }
    }
    CDataFile shared;
    ASSERT_TRUE(shared.OpenRead(path));
    std::atomic<int> wrong{0};
    // Each failed ReadExactAt counts once, and each mismatched block counts once per round because
    // of the break.
    const auto reader = [&](int start, int step) {
        std::vector<uint8_t> buf(kBlockSize);
        for (int round = 0; round < 20; ++round)
            for (int b = start; b < kBlocks; b += step) {
                if (!shared.ReadExactAt(buf.data(), buf.size(), static_cast<uint64_t>(b) * kBlockSize)) {
                    ++wrong;
                    continue;
                }
                for (int i = 0; i < kBlockSize; ++i)
                    if (buf[static_cast<size_t>(i)] != static_cast<uint8_t>(b ^ (i * 7))) {
                        ++wrong;
                        break;
                    }
            }
    };
    // Thread a reads every block, and b reads blocks 1, 4, 7 and so on, both through the same
    // handle. The count stays zero only if each read takes its bytes from its own offset whatever
    // the other thread is doing.
    std::thread a(reader, 0, 1), b(reader, 1, 3);
    a.join();
    b.join();
    EXPECT_EQ(wrong.load(), 0);
    std::filesystem::remove_all(dir);
}
