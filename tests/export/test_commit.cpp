// Replacing an earlier set at the target: at every step of the commit the
// target is either the earlier set or the new one, complete; a step that
// fails leaves the earlier set; temporary files of a killed run are
// removed by the next run; kill -9 at any moment of tmaptool extract
// leaves a complete set.

#include "ExportTestUtil.h"
#include "export/TmapOutputFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <csignal>
#include <map>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace exporttest;

namespace {

// A set as a reader sees it: its index and the data files it reads blocks
// from.
struct SetState {
    std::string error;  // what tmapcheck found wrong; empty: complete
    std::vector<uint8_t> index;
    std::map<int, std::vector<uint8_t>> files;
    bool operator==(const SetState& o) const { return error == o.error && index == o.index && files == o.files; }
};

SetState StateOf(const std::string& target)
{
    SetState state;
    const tmapcheck::Slide s = tmapcheck::Check(target);
    state.error = s.error;
    state.index = tmapcheck::ReadFile(target);
    if (!s.error.empty())
        return state;
    std::set<int> used{s.dataFiles - 1};
    for (const tmapcheck::Tile& t : s.tiles)
        if (!t.entries.empty())
            used.insert(t.dataFile);
    for (const tmapcheck::LevelBlock& b : s.levelBlocks)
        used.insert(b.dataFile);
    for (int k : used)
        state.files[k] = s.files[static_cast<size_t>(k)];
    return state;
}

// Data files of the target's name that exist.
std::set<int> DataFilesPresent(const std::string& target)
{
    std::set<int> present;
    for (int k = 0; k < 32; ++k)
        if (std::filesystem::exists(tmapcheck::DataFileName(target, k)))
            present.insert(k);
    return present;
}

bool AnyPartFile(const TempDir& dir)
{
    for (const std::string& name : dir.Files())
        if (name.find(".part-") != std::string::npos)
            return true;
    return false;
}

// The hook's view of a commit.
std::string g_target;
std::vector<SetState> g_seen;  // the target before each step
int g_steps = 0;
int g_failAt = 0;  // the step answered false (counted from 1); 0: none
std::vector<CTmapOutputFiles::CommitStep> g_kinds;

bool RecordStep(CTmapOutputFiles::CommitStep step, int)
{
    g_seen.push_back(StateOf(g_target));
    g_kinds.push_back(step);
    return ++g_steps != g_failAt;
}

struct HookScope {
    HookScope(const std::string& target, int failAt)
    {
        g_target = target;
        g_seen.clear();
        g_kinds.clear();
        g_steps = 0;
        g_failAt = failAt;
        CTmapOutputFiles::SetCommitHook(&RecordStep);
    }
    ~HookScope() { CTmapOutputFiles::SetCommitHook(nullptr); }
};

KV_RV Build(const std::string& src, const std::string& target, const KV_RECT& rect, int64_t fileLimit)
{
    CQL_Engine engine;
    engine.SetDataFileLimit(fileLimit);
    return engine.CreateTmapFile(src, target, &rect, nullptr, 0, nullptr);
}

// The built set shows the source's pattern of its region.
void ExpectShowsRegion(const std::string& target, const KV_RECT& rect)
{
    const tmapcheck::Slide s = tmapcheck::Check(target);
    ASSERT_EQ(s.error, "");
    const Ideal ideal = MakeIdeal(s.width, s.height, rect.left, rect.top, 1, 0, 0, s.levels);
    for (const Error& e : CompareSlide(s, ideal))
        EXPECT_LE(e.mean, 3.0);
}

}  // namespace

TEST(BuildCommit, RebuildsKeepACompleteSetAtEveryStep)
{
    TempDir dir;
    const std::string src = MakeSlide(dir, "S.TMAP", SmallSlide(1600, 1200));
    const std::string target = dir.Path("O.TMAP");
    struct Case {
        const char* name;
        KV_RECT rect;  // top, bottom, left, right
        int64_t fileLimit;
    } cases[] = {
        {"first build", {0, 600, 0, 800}, CQL_Engine::kDataFileLimit},
        {"one file over one file", {100, 900, 200, 1200}, CQL_Engine::kDataFileLimit},
        {"again, back to the lower numbers", {0, 1200, 0, 1600}, CQL_Engine::kDataFileLimit},
        {"several files over one", {0, 1200, 0, 1600}, 150000},
        {"several over several", {200, 1000, 100, 1500}, 100000},
        {"one over several", {0, 500, 0, 500}, CQL_Engine::kDataFileLimit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SetState before = StateOf(target);
        {
            HookScope hook(target, 0);
            ASSERT_EQ(Build(src, target, c.rect, c.fileLimit), KV_OK);
        }
        const SetState after = StateOf(target);
        ASSERT_EQ(after.error, "");
        ExpectShowsRegion(target, c.rect);
        // Before every step of the commit the target was the earlier set
        // or the new one, complete.
        ASSERT_FALSE(g_seen.empty());
        bool sawNew = false;
        for (size_t i = 0; i < g_seen.size(); ++i) {
            const SetState& seen = g_seen[i];
            if (before.index.empty() && !sawNew && seen.index.empty())
                continue;  // the first build: nothing there yet
            EXPECT_EQ(seen.error, "") << "step " << i;
            const bool isOld = seen == before, isNew = seen == after;
            EXPECT_TRUE(isOld || isNew) << "step " << i;
            EXPECT_FALSE(sawNew && isOld) << "step " << i;  // never back to the old one
            sawNew = sawNew || isNew;
        }
        // Nothing left of the earlier set beyond what the new one counts.
        const int count = tmapcheck::Check(target).dataFiles;
        for (int k : DataFilesPresent(target))
            EXPECT_LT(k, count);
        EXPECT_FALSE(AnyPartFile(dir));
    }
}

TEST(BuildCommit, AFailingStepLeavesTheEarlierSetWhole)
{
    // A source and an earlier set of several data files at O.TMAP; every
    // round starts from a copy of them.
    TempDir base;
    const std::string src = MakeSlide(base, "S.TMAP", SmallSlide(1600, 1200));
    const KV_RECT oldRect{0, 1200, 0, 1600}, newRect{100, 900, 200, 1200};
    ASSERT_EQ(Build(src, base.Path("O.TMAP"), oldRect, 150000), KV_OK);
    const SetState old = StateOf(base.Path("O.TMAP"));
    ASSERT_EQ(old.error, "");
    const int oldCount = tmapcheck::Check(base.Path("O.TMAP")).dataFiles;
    ASSERT_GT(oldCount, 2);
    const auto copyOfBase = [&base](const TempDir& dir) {
        std::filesystem::copy(base.Root(), dir.Root(), std::filesystem::copy_options::recursive |
                                                           std::filesystem::copy_options::overwrite_existing);
    };

    // The steps of this rebuild: placeholders, data renames, the index,
    // then the old files retired.
    std::vector<CTmapOutputFiles::CommitStep> kinds;
    {
        TempDir dir;
        copyOfBase(dir);
        HookScope hook(dir.Path("O.TMAP"), 0);
        ASSERT_EQ(Build(dir.Path("S.TMAP"), dir.Path("O.TMAP"), newRect, 100000), KV_OK);
        kinds = g_kinds;
    }
    ASSERT_GT(kinds.size(), 3u);
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), CTmapOutputFiles::CommitStep::kIndexRename), 1);
    for (size_t failAt = 1; failAt <= kinds.size(); ++failAt) {
        const CTmapOutputFiles::CommitStep kind = kinds[failAt - 1];
        SCOPED_TRACE("step " + std::to_string(failAt) + " of kind " + std::to_string(static_cast<int>(kind)));
        TempDir dir;
        copyOfBase(dir);
        const std::string target = dir.Path("O.TMAP");
        KV_RV rv;
        {
            HookScope hook(target, static_cast<int>(failAt));
            rv = Build(dir.Path("S.TMAP"), target, newRect, 100000);
        }
        if (kind == CTmapOutputFiles::CommitStep::kRetireOld) {
            // The new set is in place; an old file left over costs room only.
            EXPECT_EQ(rv, KV_OK);
            ExpectShowsRegion(target, newRect);
        } else {
            EXPECT_EQ(rv, KV_FILE_ERROR);
            EXPECT_TRUE(StateOf(target) == old);
            // No file of the new set stays beyond the old set's count.
            for (int k : DataFilesPresent(target))
                EXPECT_LT(k, oldCount);
        }
        EXPECT_FALSE(AnyPartFile(dir));
    }
}

TEST(BuildCommit, NoRoomBesideTheEarlierSetIsRefusedAndKeepsIt)
{
    // An earlier set of 21 data files (a file per tile) leaves no run of
    // 21 free numbers among the 32.
    TempDir dir;
    const std::string src = MakeSlide(dir, "S.TMAP", SmallSlide(1280, 768));  // 5 x 4 tiles
    const std::string target = dir.Path("O.TMAP");
    const KV_RECT all{0, 768, 0, 1280};
    ASSERT_EQ(Build(src, target, all, 1), KV_OK);
    const SetState old = StateOf(target);
    ASSERT_EQ(old.error, "");
    ASSERT_EQ(tmapcheck::Check(target).dataFiles, 21);
    EXPECT_EQ(Build(src, target, all, 1), KV_TOO_MANY_FILES);
    EXPECT_TRUE(StateOf(target) == old);
    EXPECT_FALSE(AnyPartFile(dir));
    // A set that fits beside it is built, above its numbers.
    ASSERT_EQ(Build(src, target, all, CQL_Engine::kDataFileLimit), KV_OK);
    EXPECT_EQ(tmapcheck::Check(target).dataFiles, 22);
    ExpectShowsRegion(target, all);
    EXPECT_EQ(DataFilesPresent(target).size(), 22u);
    EXPECT_TRUE(std::filesystem::is_empty(tmapcheck::DataFileName(target, 0)));
}

TEST(BuildCommit, NextRunRemovesWhatAKilledRunLeft)
{
    TempDir dir;
    const std::string src = MakeSlide(dir, "S.TMAP", SmallSlide(600, 400));
    // A process that has ended.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ASSERT_GT(child, 0);
    ::waitpid(child, nullptr, 0);
    const std::string dead = std::to_string(child), self = std::to_string(::getpid());
    const std::vector<std::string> stale = {
        "O.TMAP.part-" + dead + "-3", "O.DT0.part-" + dead + "-0", "O.DT7.part-" + dead + "-12",
        "O.TMAP.part-" + dead + "-4.tmp-" + dead + "-5", "O.DT1.part-" + self + "-999",  // this process, not in use
    };
    const std::vector<std::string> kept = {
        "O.TMAP.part-1-3",           // a process that runs (init)
        "P.DT0.part-" + dead + "-1",  // another target's
        "O.DT0.partial", "O.TMAP.part-x-1",
    };
    const auto touch = [&dir](const std::string& name) { std::fclose(std::fopen(dir.Path(name).c_str(), "w")); };
    for (const std::string& name : stale)
        touch(name);
    for (const std::string& name : kept)
        touch(name);
    EXPECT_EQ(CTmapOutputFiles::RemoveStaleParts(dir.Path("O.TMAP")), static_cast<int>(stale.size()));
    for (const std::string& name : stale)
        EXPECT_FALSE(std::filesystem::exists(dir.Path(name))) << name;
    for (const std::string& name : kept)
        EXPECT_TRUE(std::filesystem::exists(dir.Path(name))) << name;

    // A build of the target does it first.
    for (const std::string& name : stale)
        touch(name);
    CQL_Engine engine;
    ASSERT_EQ(engine.CreateTmapFile(src, dir.Path("O.TMAP"), nullptr, nullptr, 0, nullptr), KV_OK);
    for (const std::string& name : stale)
        EXPECT_FALSE(std::filesystem::exists(dir.Path(name))) << name;
    for (const std::string& name : kept)
        EXPECT_TRUE(std::filesystem::exists(dir.Path(name))) << name;
}

namespace {

// Starts tmaptool extract with extra environment; returns its pid.
pid_t StartExtract(const std::vector<std::string>& args, const std::string& killStep)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!killStep.empty())
            ::setenv("LUMAVO_TMAPTOOL_KILL_AT_COMMIT_STEP", killStep.c_str(), 1);
        std::vector<char*> argv{const_cast<char*>(TMAPTOOL_PATH), const_cast<char*>("extract")};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execv(TMAPTOOL_PATH, argv.data());
        ::_exit(127);
    }
    return pid;
}

// Waits for the process; its exit code, or 128 + the signal that ended it.
int WaitFor(pid_t pid)
{
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

TEST(TmaptoolExtract, KillNineAtAnyMomentLeavesACompleteSet)
{
    TempDir dir;
    const std::string src = MakeSlide(dir, "S.TMAP", SmallSlide(2000, 1500));
    const std::string target = dir.Path("O.TMAP");
    const std::vector<std::string> oldArgs = {src, target, "--rect", "0,1500,0,2000", "--datafiles-max-bytes",
                                              "200000", "--threads", "2"};
    const std::vector<std::string> newArgs = {src, target, "--rect", "300,1100,400,1600", "--threads", "2"};
    ASSERT_EQ(WaitFor(StartExtract(oldArgs, "")), 0);
    const KV_RECT oldRect{0, 1500, 0, 2000}, newRect{300, 1100, 400, 1600};

    // Killed before each step of the commit in turn (the steps differ
    // between rounds, as each round numbers its files after the set it
    // replaces), then at moments of the build itself: the target is the
    // set of the round before or the new one, complete.
    bool sawNew = false, sawOld = false;
    for (int step = 1; step <= 12; ++step) {
        SCOPED_TRACE("killed before commit step " + std::to_string(step));
        const SetState before = StateOf(target);
        ASSERT_EQ(before.error, "");
        const int code = WaitFor(StartExtract(newArgs, std::to_string(step)));
        const SetState now = StateOf(target);
        ASSERT_EQ(now.error, "");
        if (code == 0)
            break;  // fewer steps than that: the run finished
        EXPECT_EQ(code, 128 + SIGKILL);
        if (now == before) {
            sawOld = true;
        } else {
            sawNew = true;
            ExpectShowsRegion(target, newRect);
        }
        // Back to the old region for the next round: a run that completes,
        // which also clears what the killed one left.
        ASSERT_EQ(WaitFor(StartExtract(oldArgs, "")), 0);
        EXPECT_FALSE(AnyPartFile(dir));
        ExpectShowsRegion(target, oldRect);
    }
    EXPECT_TRUE(sawOld);
    EXPECT_TRUE(sawNew);
    for (int delayMs : {5, 20, 60, 120, 250}) {
        SCOPED_TRACE("killed after " + std::to_string(delayMs) + " ms");
        const SetState before = StateOf(target);
        const pid_t pid = StartExtract(newArgs, "");
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        ::kill(pid, SIGKILL);
        WaitFor(pid);
        const SetState now = StateOf(target);
        ASSERT_EQ(now.error, "");
        if (!(now == before))
            ExpectShowsRegion(target, newRect);
        ASSERT_EQ(WaitFor(StartExtract(oldArgs, "")), 0);
        EXPECT_FALSE(AnyPartFile(dir));
        ExpectShowsRegion(target, oldRect);
    }
}
