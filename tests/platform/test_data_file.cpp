// File handles and safe replacement of whole files.

#include "platform/DataFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace {

std::string Contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

size_t Entries(const std::string& dir)
{
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        (void)e;
        ++n;
    }
    return n;
}

}  // namespace

TEST(DataFile, PositionalReadsAndWrites)
{
    const testsupport::TempDir folder;
    const std::string& dir = folder.Root();
    CDataFile f;
    EXPECT_FALSE(f.IsOpen());
    ASSERT_TRUE(f.Create(dir + "/a.bin"));
    EXPECT_EQ(f.Tell(), 0);
    ASSERT_TRUE(f.Write("hello world", 11));
    EXPECT_EQ(f.Tell(), 11);
    ASSERT_TRUE(f.WriteAt("W", 1, 6));
    EXPECT_EQ(f.Tell(), 11);  // positional writes leave the position alone
    EXPECT_EQ(f.Size(), 11);

    char buf[32] = {};
    EXPECT_EQ(f.ReadAt(buf, 5, 6), 5);
    EXPECT_EQ(std::string(buf, 5), "World");
    EXPECT_EQ(f.ReadAt(buf, 32, 8), 3);  // short at the end
    EXPECT_EQ(f.ReadAt(buf, 4, 100), 0);
    EXPECT_TRUE(f.ReadExactAt(buf, 11, 0));
    EXPECT_FALSE(f.ReadExactAt(buf, 12, 0));
    EXPECT_EQ(f.ReadAt(buf, 1, uint64_t{1} << 63), -1);

    CDataFile moved(std::move(f));
    EXPECT_FALSE(f.IsOpen());
    EXPECT_TRUE(moved.IsOpen());
    moved.Close();
    EXPECT_EQ(moved.ReadAt(buf, 1, 0), -1);
    EXPECT_FALSE(moved.Write("x", 1));

    CDataFile r;
    EXPECT_TRUE(r.OpenRead(dir + "/a.bin"));
    EXPECT_FALSE(r.OpenRead(dir + "/none.bin"));
    EXPECT_FALSE(r.IsOpen());
    EXPECT_FALSE(r.OpenRead(dir));  // a folder is not a data file
    ASSERT_EQ(::mkfifo((dir + "/pipe").c_str(), 0600), 0);
    EXPECT_FALSE(r.OpenRead(dir + "/pipe"));  // refused at once, never waits for a writer
    EXPECT_FALSE(r.CreateNew(dir + "/a.bin"));
    std::filesystem::remove_all(dir);
}

TEST(SafeFile, ReplacesOnlyOnCommit)
{
    const testsupport::TempDir folder;
    const std::string& dir = folder.Root();
    const std::string path = dir + "/index.TMAP";
    {
        std::ofstream(path) << "old";
    }
    {
        CSafeFile f;
        ASSERT_TRUE(f.Open(path));
        ASSERT_TRUE(f.Write("new contents", 12));
        EXPECT_EQ(Contents(path), "old");
        EXPECT_EQ(Entries(dir), 2u);  // the target and the temporary file
        // Dropped without Commit: the target stays, the temporary goes.
    }
    EXPECT_EQ(Contents(path), "old");
    EXPECT_EQ(Entries(dir), 1u);
    {
        CSafeFile f;
        ASSERT_TRUE(f.Open(path));
        ASSERT_TRUE(f.Write("new", 3));
        ASSERT_TRUE(f.Write(" contents", 9));
        ASSERT_TRUE(f.Commit());
    }
    EXPECT_EQ(Contents(path), "new contents");
    EXPECT_EQ(Entries(dir), 1u);

    CSafeFile nowhere;
    EXPECT_FALSE(nowhere.Open(dir + "/missing/x"));
    EXPECT_FALSE(nowhere.Write("x", 1));
    EXPECT_FALSE(nowhere.Commit());
    std::filesystem::remove_all(dir);
}
