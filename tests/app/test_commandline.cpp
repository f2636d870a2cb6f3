// The program's command line and the rule for reopening the last slide.

#include "app/CommandLine.h"

#include <gtest/gtest.h>

using namespace lumavo::app;

namespace {

// Each case lists the arguments, the expected fileName and the expected url; namesFile() and
// isUrl() must agree with whether those are non-empty.
TEST(CommandLine, FileOrUrl) {
    struct Case {
        QStringList args;
        QString file;
        QString url;
    };
    // A scheme in any letter case sets both fields, an open: prefix is dropped from url only, the
    // backslash form still counts as a URL, a file: URL becomes a decoded local path (%20 to a
    // space), only the first path is kept, unknown switches are skipped and -- ends switch
    // parsing.
    const Case cases[] = {
        {{}, {}, {}},
        {{"/slides/A.TMAP"}, "/slides/A.TMAP", {}},
        {{"relative/a.tmap"}, "relative/a.tmap", {}},
        {{"http://server/d/A.TMAP"}, "http://server/d/A.TMAP", "http://server/d/A.TMAP"},
        {{"HTTP://SERVER/A.TMAP"}, "HTTP://SERVER/A.TMAP", "HTTP://SERVER/A.TMAP"},
        {{"open:http://server/A.TMAP"}, "open:http://server/A.TMAP", "http://server/A.TMAP"},
        {{"http:\\\\server\\A.TMAP"}, "http:\\\\server\\A.TMAP", "http:\\\\server\\A.TMAP"},
        {{"ftp://host:21/d/A.TMAP"}, "ftp://host:21/d/A.TMAP", "ftp://host:21/d/A.TMAP"},
        // A POSIX path is local even when it holds a scheme.
        {{"/data/http://x/A.TMAP"}, "/data/http://x/A.TMAP", {}},
        // Desktop environments pass files as file: URLs.
        {{"file:///tmp/my%20slides/A.TMAP"}, "/tmp/my slides/A.TMAP", {}},
        {{"/a.TMAP", "/b.TMAP"}, "/a.TMAP", {}},
        {{"--unknown", "/a.TMAP"}, "/a.TMAP", {}},
        {{"--", "-dash.TMAP"}, "-dash.TMAP", {}},
    };
    for (const Case& c : cases) {
        const ShellCommandLine parsed = ParseShellCommandLine(c.args);
        EXPECT_EQ(parsed.fileName, c.file) << c.args.join(u' ').toStdString();
        EXPECT_EQ(parsed.url, c.url) << c.args.join(u' ').toStdString();
        EXPECT_EQ(parsed.namesFile(), !c.file.isEmpty());
        EXPECT_EQ(parsed.isUrl(), !c.url.isEmpty());
    }
}

// --write-shell-files takes the next argument as its value, so "/out" is not taken as the file;
// unknown switches are collected in order.
TEST(CommandLine, Switches) {
    const ShellCommandLine parsed = ParseShellCommandLine(
        {"--register-shell", "--unregister-shell", "--write-shell-files", "/out", "--what", "/a.TMAP"});
    EXPECT_TRUE(parsed.registerShell);
    EXPECT_TRUE(parsed.unregisterShell);
    EXPECT_EQ(parsed.writeShellFiles, QStringLiteral("/out"));
    EXPECT_EQ(parsed.unknownSwitches, QStringList{QStringLiteral("--what")});
    EXPECT_EQ(parsed.fileName, QStringLiteral("/a.TMAP"));
}

// Reopening needs a command line with neither file nor URL and a listed name longer than five
// characters that ends in .TMAP in any letter case; ".TMAP" alone and "XTMAP" without the dot both
// fail.
TEST(CommandLine, ReopenRule) {
    const ShellCommandLine none;
    const ShellCommandLine withFile = ParseShellCommandLine({"/x.TMAP"});
    const ShellCommandLine withUrl = ParseShellCommandLine({"http://h/x.TMAP"});
    EXPECT_TRUE(ShouldReopenLastListed(none, QStringLiteral("/s/B.TMAP")));
    EXPECT_TRUE(ShouldReopenLastListed(none, QStringLiteral("/s/b.tmap")));
    EXPECT_TRUE(ShouldReopenLastListed(none, QStringLiteral("x.TMAP")));   // six characters
    EXPECT_FALSE(ShouldReopenLastListed(none, QStringLiteral(".TMAP")));   // not longer than five
    EXPECT_FALSE(ShouldReopenLastListed(none, QStringLiteral("/s/XTMAP")));
    EXPECT_FALSE(ShouldReopenLastListed(none, QString()));
    EXPECT_FALSE(ShouldReopenLastListed(withFile, QStringLiteral("/s/B.TMAP")));
    EXPECT_FALSE(ShouldReopenLastListed(withUrl, QStringLiteral("/s/B.TMAP")));
}

}  // namespace
