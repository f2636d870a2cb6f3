// The program's log: a failure goes to the category "lumavo" with its
// reason, and no login of a URL reaches it.

#include "platform/Log.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(Log, LoginsOfUrlsAreRemovedAndEverythingElseKept)
{
    struct Case {
        const char* text;
        const char* kept;
    };
    const Case cases[] = {
        {"ftp://joe:secret@127.0.0.1:2121/a/S.DT0", "ftp://127.0.0.1:2121/a/S.DT0"},
        {"ftp://joe@host/S.TMAP", "ftp://host/S.TMAP"},
        {"http://u:p@ss@host/x/S.DT3: block of level 0", "http://host/x/S.DT3: block of level 0"},
        {"HTTP://u:p@host", "HTTP://host"},
        {"ftp:\\\\u:p@host\\S.TMAP", "ftp:\\\\u:p@host\\S.TMAP"},  // no "://": not a URL here
        {"http://host/a@b/S.TMAP", "http://host/a@b/S.TMAP"},     // '@' in the path, not the authority
        {"first http://a:b@one/x then ftp://c:d@two/y", "first http://one/x then ftp://two/y"},
        {"/local/S.DT0: damaged", "/local/S.DT0: damaged"},
        {"", ""},
        {"ftp://u:p@", "ftp://"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lumavo::WithoutCredentials(c.text), c.kept) << c.text;
}

TEST(Log, AFailureIsOneLineOfTheLumavoCategoryWithoutLogins)
{
    testsupport::LogCapture log;
    lumavo::LogFailure("cannot open a slide", "ftp://joe:secret@host/S.DT0: data file cannot be opened");
    const std::vector<std::string> lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "cannot open a slide: ftp://host/S.DT0: data file cannot be opened");
    EXPECT_EQ(lines[0].find("secret"), std::string::npos);
}
