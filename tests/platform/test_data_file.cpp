// File handles and safe replacement of whole files.

#include "platform/DataFile.h"
#include "support/TempDir.h"
#include "support/WriteFailures.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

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

void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Replaces path's file with text through a CSafeFile.
bool Replace(const std::string& path, const std::string& text)
{
    CSafeFile f;
    return f.Open(path) && f.Write(text.data(), text.size()) && f.Commit();
}

// The error of a replacement that fails, 0 when it did not.
int ReplaceError(const std::string& path, const std::string& text)
{
    CSafeFile f;
    const bool ok = f.Open(path) && f.Write(text.data(), text.size()) && f.Commit();
    EXPECT_EQ(ok, f.Error() == 0) << path;
    return ok ? 0 : f.Error();
}

struct stat StatOf(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
}

unsigned ModeOf(const std::string& path) { return StatOf(path).st_mode & 07777; }

// A umask for the life of a scope.
class Umask {
public:
    explicit Umask(mode_t mask) : m_old(::umask(mask)) {}
    ~Umask() { ::umask(m_old); }

private:
    mode_t m_old;
};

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

TEST(SafeFile, AReplacedFileKeepsItsPermissionBits)
{
    const testsupport::TempDir folder;
    const Umask mask(022);
    for (const unsigned mode : {0600u, 0640u, 0660u, 0604u, 0444u, 0700u}) {
        SCOPED_TRACE(mode);
        const std::string path = folder.Path("kept.txt");
        WriteFile(path, "old");
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        ASSERT_TRUE(Replace(path, "new contents"));
        EXPECT_EQ(Contents(path), "new contents");
        EXPECT_EQ(ModeOf(path), mode);
        EXPECT_EQ(Entries(folder.Root()), 1u);
        std::filesystem::remove(path);
    }
    // A new file takes the usual bits, less the umask.
    ASSERT_TRUE(Replace(folder.Path("new.txt"), "x"));
    EXPECT_EQ(ModeOf(folder.Path("new.txt")), 0644u);
    const Umask strict(077);
    ASSERT_TRUE(Replace(folder.Path("private.txt"), "x"));
    EXPECT_EQ(ModeOf(folder.Path("private.txt")), 0600u);
}

TEST(SafeFile, AReplacedFileKeepsItsOwnerAndGroupWhereTheProcessMay)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only a privileged process may give a file to another user";
    const testsupport::TempDir folder;
    const std::string path = folder.Path("owned.txt");
    WriteFile(path, "old");
    ASSERT_EQ(::chown(path.c_str(), 4321, 4322), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(Replace(path, "new"));
    const struct stat st = StatOf(path);
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 4322u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(Contents(path), "new");
}

TEST(SafeFile, ALinkStaysALinkAndTheFileItLeadsToIsReplaced)
{
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        // The link's text, relative to the folder "links" for a relative
        // link; "@" stands for the folder of the whole test.
        std::string linkText;
        bool chain;  // the link leads to a second link, which leads on
    };
    const testsupport::TempDir folder;
    const std::string root = folder.Root();
    const Case cases[] = {
        {"absolute", "@/files/real.txt", false},
        {"relative", "../files/real.txt", false},
        {"chain", "../files/second-link", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(root + "/links");
        fs::create_directories(root + "/files");
        const std::string real = root + "/files/real.txt";
        WriteFile(real, "old");
        ASSERT_EQ(::chmod(real.c_str(), 0600), 0);
        if (c.chain)
            fs::create_symlink("real.txt", root + "/files/second-link");
        std::string text = c.linkText;
        if (text[0] == '@')
            text = root + text.substr(1);
        const std::string link = root + "/links/marks.txt";
        fs::create_symlink(text, link);

        ASSERT_TRUE(Replace(link, "new contents"));
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::read_symlink(link).string(), text);
        if (c.chain) {
            EXPECT_TRUE(fs::is_symlink(root + "/files/second-link"));
        }
        EXPECT_EQ(Contents(real), "new contents");
        EXPECT_EQ(ModeOf(real), 0600u);
        // No temporary file is left on either side.
        EXPECT_EQ(Entries(root + "/links"), 1u);
        EXPECT_EQ(Entries(root + "/files"), c.chain ? 2u : 1u);
        fs::remove_all(root + "/links");
        fs::remove_all(root + "/files");
    }

    // A link to a file not there yet: the file is made where it leads.
    fs::create_directories(root + "/files");
    fs::create_symlink("files/later.txt", root + "/dangling");
    ASSERT_TRUE(Replace(root + "/dangling", "first"));
    EXPECT_TRUE(fs::is_symlink(root + "/dangling"));
    EXPECT_EQ(Contents(root + "/files/later.txt"), "first");

    // Links that lead round in a circle lead nowhere: nothing is written.
    fs::create_symlink("loop-b", root + "/loop-a");
    fs::create_symlink("loop-a", root + "/loop-b");
    EXPECT_FALSE(Replace(root + "/loop-a", "x"));
    EXPECT_TRUE(fs::is_symlink(root + "/loop-a"));
    EXPECT_TRUE(fs::is_symlink(root + "/loop-b"));
}

TEST(SafeFile, TellsWhyAWriteFailedAndLeavesTheOldFile)
{
    const testsupport::TempDir folder;
    const std::string root = folder.Root();
    // Nothing can be made where the folder is a file.
    testsupport::BlockFolder(root + "/blocked");
    EXPECT_EQ(ReplaceError(root + "/blocked/x.txt", "x"), ENOTDIR);
    EXPECT_EQ(ReplaceError(root + "/missing/x.txt", "x"), ENOENT);
    // A link that leads to itself leads nowhere.
    std::filesystem::create_symlink("loop", root + "/loop");
    EXPECT_EQ(ReplaceError(root + "/loop", "x"), ELOOP);

    // A write that cannot grow the file, as on a full disk.
    const std::string path = root + "/kept.txt";
    WriteFile(path, "old");
    const std::string big(64 * 1024, 'z');
    {
        testsupport::FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.Active());
        CSafeFile f;
        ASSERT_TRUE(f.Open(path));
        EXPECT_EQ(f.Error(), 0);
        EXPECT_FALSE(f.Write(big.data(), big.size()));
        EXPECT_EQ(f.Error(), EFBIG);
        // The first failure is the one told.
        EXPECT_FALSE(f.Write("x", 1));
        EXPECT_FALSE(f.Commit());
        EXPECT_EQ(f.Error(), EFBIG);
    }
    EXPECT_EQ(Contents(path), "old");
    EXPECT_EQ(Entries(root), 3u);  // the file, the blocking one and the link
    // And without the limit the same write goes through.
    EXPECT_EQ(ReplaceError(path, big), 0);
    EXPECT_EQ(Contents(path), big);
}
