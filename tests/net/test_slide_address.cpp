// Slide addresses: every written form of a slide's name, good and bad, taken
// apart in one table with the rules that follow from it (the name rules,
// the data-file names, the place of a remote slide's local copy).

#include "net/SlideAddress.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using lumavo::net::SlideAddress;
using lumavo::net::SlideScheme;
using Rule = SlideAddress::NameRule;

constexpr SlideScheme L = SlideScheme::Local;
constexpr SlideScheme H = SlideScheme::Http;
constexpr SlideScheme F = SlideScheme::Ftp;

const char* SchemeName(SlideScheme s) { return s == H ? "http" : s == F ? "ftp" : "local"; }

struct AddressCase {
    std::string text;
    SlideScheme byName;   // SchemeOf: by the scheme's name alone
    SlideScheme written;  // Parse: as written
    bool valid;
    // The parts.
    std::string host;
    int port;
    std::string user, password, path;
    std::string name, listed;
    // The name rules: DataFiles, Typed, Open.
    bool dataFiles, typed, open;
    std::string dataFile3;  // DataFileUrl(3)
    // The local copy's place: its first component and its file name ("" for
    // a local address, which has none).
    std::string copyServer, copyName;
};

TEST(SlideAddress, EveryWrittenFormIsTakenApart)
{
    const AddressCase cases[] = {
        // Local paths keep their text, blanks and case.
        {"/slides/S.TMAP", L, L, true, "", 0, "", "", "", "/slides/S.TMAP", "/slides/S.TMAP", true, true, true,
         "/slides/S.DT3", "", ""},
        {"/a/S.TMAP ", L, L, true, "", 0, "", "", "", "/a/S.TMAP ", "/a/S.TMAP ", false, false, false, "", "", ""},
        {"A.TMAP", L, L, true, "", 0, "", "", "", "A.TMAP", "A.TMAP", true, false, false, "A.DT3", "", ""},
        {"dir/a.tmap", L, L, true, "", 0, "", "", "", "dir/a.tmap", "dir/a.tmap", true, true, true, "dir/a.DT3", "",
         ""},
        {"B.rar", L, L, true, "", 0, "", "", "", "B.rar", "B.rar", true, true, true, "B-3.ZIP", "", ""},
        {"RAR", L, L, true, "", 0, "", "", "", "RAR", "RAR", false, true, true, "", "", ""},
        // Eight characters (not bytes) are counted.
        {"\xc3\xbc\xc3\xbc.TMAP", L, L, true, "", 0, "", "", "", "\xc3\xbc\xc3\xbc.TMAP", "\xc3\xbc\xc3\xbc.TMAP", true,
         false, false, "\xc3\xbc\xc3\xbc.DT3", "", ""},
        {"\xc3\xbc\xc3\xbc\xc3\xbc.TMAP", L, L, true, "", 0, "", "", "", "\xc3\xbc\xc3\xbc\xc3\xbc.TMAP",
         "\xc3\xbc\xc3\xbc\xc3\xbc.TMAP", true, true, true, "\xc3\xbc\xc3\xbc\xc3\xbc.DT3", "", ""},
        {"", L, L, true, "", 0, "", "", "", "", "", false, false, false, "", "", ""},
        {"/data/http://x/A.TMAP", L, L, true, "", 0, "", "", "", "/data/http://x/A.TMAP", "/data/http://x/A.TMAP", true,
         true, true, "/data/http://x/A.DT3", "", ""},
        {"file:///tmp/A.TMAP", L, L, true, "", 0, "", "", "", "file:///tmp/A.TMAP", "file:///tmp/A.TMAP", true, true,
         true, "file:///tmp/A.DT3", "", ""},
        // A scheme's name without its "//" (or two backslashes): a remote
        // entry, but no address of a server.
        {"http:x/S.TMAP", H, L, true, "", 0, "", "", "", "http:x/S.TMAP", "http:x/S.TMAP", true, true, true,
         "http:x/S.DT3", "", ""},
        {"Http:\\h/S.TMAP", H, L, true, "", 0, "", "", "", "Http:\\h/S.TMAP", "Http:\\h/S.TMAP", true, true, true,
         "Http:\\h/S.DT3", "", ""},
        {"ftp:srv/B.TMAP", F, L, true, "", 0, "", "", "", "ftp:srv/B.TMAP", "ftp:srv/B.TMAP", true, true, true,
         "ftp:srv/B.DT3", "", ""},
        {"ftp:\\srv/B.TMAP", F, L, true, "", 0, "", "", "", "ftp:\\srv/B.TMAP", "ftp:\\srv/B.TMAP", true, true, true,
         "ftp:\\srv/B.DT3", "", ""},

        // HTTP: the URL as given (without the blanks around it); host, port
        // and path as the HTTP client reads it.
        {"http://Host:8080/Slides/A.TMAP", H, H, true, "Host", 8080, "", "", "/Slides/A.TMAP",
         "http://Host:8080/Slides/A.TMAP", "http://Host:8080/Slides/A.TMAP", true, true, true,
         "http://Host:8080/Slides/A.DT3", "http_Host_8080", "A.TMAP"},
        {"HTTP://host/a.tmap", H, H, true, "host", 80, "", "", "/a.tmap", "HTTP://host/a.tmap", "HTTP://host/a.tmap",
         true, true, true, "HTTP://host/a.DT3", "http_host_80", "a.TMAP"},
        {" \thttp://h/S.TMAP \r\n", H, H, true, "h", 80, "", "", "/S.TMAP", "http://h/S.TMAP", "http://h/S.TMAP", true,
         true, true, "http://h/S.DT3", "http_h_80", "S.TMAP"},
        {"hTtP:\\\\h\\S.TMAP", H, H, true, "", 0, "", "", "", "hTtP:\\\\h\\S.TMAP", "hTtP:\\\\h\\S.TMAP", true, true,
         true, "hTtP:\\\\h\\S.DT3", "http_unknown_0", "S.TMAP"},
        {"http://h/S.RAR", H, H, true, "h", 80, "", "", "/S.RAR", "http://h/S.RAR", "http://h/S.RAR", true, true, true,
         "http://h/S-3.ZIP", "http_h_80", "S.TMAP"},
        {"http://h/B.JPG", H, H, true, "h", 80, "", "", "/B.JPG", "http://h/B.JPG", "http://h/B.JPG", false, false, false,
         "", "http_h_80", "B.TMAP"},
        {"http://h/dir.rar/S", H, H, true, "h", 80, "", "", "/dir.rar/S", "http://h/dir.rar/S", "http://h/dir.rar/S",
         false, false, false, "", "http_h_80", "S.TMAP"},
        {"http://h/a/S.TMAP/", H, H, true, "h", 80, "", "", "/a/S.TMAP/", "http://h/a/S.TMAP/", "http://h/a/S.TMAP/",
         false, false, false, "", "http_h_80", "_.TMAP"},
        {"http://h/XTMAP", H, H, true, "h", 80, "", "", "/XTMAP", "http://h/XTMAP", "http://h/XTMAP", false, true, true,
         "", "http_h_80", "XTMAP.TMAP"},
        {"http://h/a%20b/S%2ETMAP", H, H, true, "h", 80, "", "", "/a%20b/S%2ETMAP", "http://h/a%20b/S%2ETMAP",
         "http://h/a%20b/S%2ETMAP", false, true, true, "", "http_h_80", "S%2ETMAP.TMAP"},
        {"http://h/a%2F..%2F/S.TMAP", H, H, true, "h", 80, "", "", "/a%2F..%2F/S.TMAP", "http://h/a%2F..%2F/S.TMAP",
         "http://h/a%2F..%2F/S.TMAP", true, true, true, "http://h/a%2F..%2F/S.DT3", "http_h_80", "S.TMAP"},
        {"http://h/../../S.TMAP", H, H, true, "h", 80, "", "", "/../../S.TMAP", "http://h/../../S.TMAP",
         "http://h/../../S.TMAP", true, true, true, "http://h/../../S.DT3", "http_h_80", "S.TMAP"},
        {"http://h:65535/d/S.TMAP", H, H, true, "h", 65535, "", "", "/d/S.TMAP", "http://h:65535/d/S.TMAP",
         "http://h:65535/d/S.TMAP", true, true, true, "http://h:65535/d/S.DT3", "http_h_65535", "S.TMAP"},
        // URLs the HTTP client cannot read are still HTTP addresses (their
        // open fails at the server); their copies go to an "unknown" host.
        {"http://h:0/S.TMAP", H, H, true, "", 0, "", "", "", "http://h:0/S.TMAP", "http://h:0/S.TMAP", true, true, true,
         "http://h:0/S.DT3", "http_unknown_0", "S.TMAP"},
        {"http://h:65536/S.TMAP", H, H, true, "", 0, "", "", "", "http://h:65536/S.TMAP", "http://h:65536/S.TMAP", true,
         true, true, "http://h:65536/S.DT3", "http_unknown_0", "S.TMAP"},
        {"http://u:p@h/S.TMAP", H, H, true, "", 0, "", "", "", "http://u:p@h/S.TMAP", "http://u:p@h/S.TMAP", true, true,
         true, "http://u:p@h/S.DT3", "http_unknown_0", "S.TMAP"},
        {"http://h", H, H, true, "", 0, "", "", "", "http://h", "http://h", false, false, false, "", "http_unknown_0",
         "h.TMAP"},

        // FTP: login, host, port and the path on the server.
        {"ftp://Srv:2121/Dir/B.TMAP", F, F, true, "Srv", 2121, "", "", "Dir/B.TMAP", "Dir/B.TMAP",
         "ftp://Srv:2121/Dir/B.TMAP", true, true, true, "Dir/B.DT3", "ftp_Srv_2121", "B.TMAP"},
        {"ftp://Me:Secret@srv/B.TMAP", F, F, true, "srv", 21, "Me", "Secret", "B.TMAP", "B.TMAP", "ftp://srv:21/B.TMAP",
         true, false, true, "B.DT3", "ftp_srv_21", "B.TMAP"},
        {"FTP:\\\\srv:21/C.RAR", F, F, true, "srv", 21, "", "", "C.RAR", "C.RAR", "ftp://srv:21/C.RAR", true, true, true,
         "C-3.ZIP", "ftp_srv_21", "C.TMAP"},
        {"ftp://srv/S.rar", F, F, true, "srv", 21, "", "", "S.rar", "S.rar", "ftp://srv:21/S.rar", true, true, true,
         "S-3.ZIP", "ftp_srv_21", "S.TMAP"},
        {"  ftp://srv/S.TMAP  ", F, F, true, "srv", 21, "", "", "S.TMAP", "S.TMAP", "ftp://srv:21/S.TMAP", true, false,
         true, "S.DT3", "ftp_srv_21", "S.TMAP"},
        {"ftp://srv:0021/B.TMAP", F, F, true, "srv", 21, "", "", "B.TMAP", "B.TMAP", "ftp://srv:21/B.TMAP", true, false,
         true, "B.DT3", "ftp_srv_21", "B.TMAP"},
        {"ftp://srv:+2121/B.TMAP", F, F, true, "srv", 2121, "", "", "B.TMAP", "B.TMAP", "ftp://srv:2121/B.TMAP", true,
         false, true, "B.DT3", "ftp_srv_2121", "B.TMAP"},
        {"ftp://srv:65535/a/B.TMAP", F, F, true, "srv", 65535, "", "", "a/B.TMAP", "a/B.TMAP", "ftp://srv:65535/a/B.TMAP",
         true, true, true, "a/B.DT3", "ftp_srv_65535", "B.TMAP"},
        {"ftp://me@srv/B.TMAP", F, F, true, "srv", 21, "me", "", "B.TMAP", "B.TMAP", "ftp://srv:21/B.TMAP", true, false,
         true, "B.DT3", "ftp_srv_21", "B.TMAP"},
        {"ftp://me:p:w@srv/B.TMAP", F, F, true, "srv", 21, "me", "p:w", "B.TMAP", "B.TMAP", "ftp://srv:21/B.TMAP", true,
         false, true, "B.DT3", "ftp_srv_21", "B.TMAP"},
        // The login ends at the last "@" before the first "/"; one after it
        // is part of the path.
        {"ftp://me:p@ss@srv/B.TMAP", F, F, true, "srv", 21, "me", "p@ss", "B.TMAP", "B.TMAP", "ftp://srv:21/B.TMAP",
         true, false, true, "B.DT3", "ftp_srv_21", "B.TMAP"},
        {"ftp://srv:2121/dir@x/S.TMAP", F, F, true, "srv", 2121, "", "", "dir@x/S.TMAP", "dir@x/S.TMAP",
         "ftp://srv:2121/dir@x/S.TMAP", true, true, true, "dir@x/S.DT3", "ftp_srv_2121", "S.TMAP"},
        {"ftp://me@srv/a@b.TMAP", F, F, true, "srv", 21, "me", "", "a@b.TMAP", "a@b.TMAP", "ftp://srv:21/a@b.TMAP", true,
         true, true, "a@b.DT3", "ftp_srv_21", "a@b.TMAP"},
        {"ftp://srv/../x/B.TMAP", F, F, true, "srv", 21, "", "", "../x/B.TMAP", "../x/B.TMAP", "ftp://srv:21/../x/B.TMAP",
         true, true, true, "../x/B.DT3", "ftp_srv_21", "B.TMAP"},
        {"ftp://srv/%2e%2e/B.TMAP", F, F, true, "srv", 21, "", "", "%2e%2e/B.TMAP", "%2e%2e/B.TMAP",
         "ftp://srv:21/%2e%2e/B.TMAP", true, true, true, "%2e%2e/B.DT3", "ftp_srv_21", "B.TMAP"},
        {"ftp://srv/dir/", F, F, true, "srv", 21, "", "", "dir/", "dir/", "ftp://srv:21/dir/", false, false, false, "",
         "ftp_srv_21", "_.TMAP"},
        // A slide at the server's root opens by its extension, however short.
        {"ftp://srv/Q7.TMAP", F, F, true, "srv", 21, "", "", "Q7.TMAP", "Q7.TMAP", "ftp://srv:21/Q7.TMAP", true, false,
         true, "Q7.DT3", "ftp_srv_21", "Q7.TMAP"},
        {"ftp://srv/TMAP", F, F, true, "srv", 21, "", "", "TMAP", "TMAP", "ftp://srv:21/TMAP", false, false, false, "",
         "ftp_srv_21", "TMAP.TMAP"},
        {"ftp://srv/Q7.TMAPX", F, F, true, "srv", 21, "", "", "Q7.TMAPX", "Q7.TMAPX", "ftp://srv:21/Q7.TMAPX", false,
         false, false, "", "ftp_srv_21", "Q7.TMAP"},
    };
    for (const AddressCase& c : cases) {
        SCOPED_TRACE("[" + c.text + "]");
        EXPECT_EQ(SchemeName(SlideAddress::SchemeOf(c.text)), std::string(SchemeName(c.byName)));
        const SlideAddress a = SlideAddress::Parse(c.text);
        EXPECT_EQ(SchemeName(a.Scheme()), std::string(SchemeName(c.written)));
        EXPECT_EQ(a.IsValid(), c.valid);
        EXPECT_EQ(a.Host(), c.host);
        EXPECT_EQ(a.Port(), c.port);
        EXPECT_EQ(a.User(), c.user);
        EXPECT_EQ(a.Password(), c.password);
        EXPECT_EQ(a.Path(), c.path);
        EXPECT_EQ(a.Name(), c.name);
        EXPECT_EQ(a.Listed(), c.listed);
        EXPECT_EQ(a.IsSlideName(Rule::DataFiles), c.dataFiles);
        EXPECT_EQ(a.IsSlideName(Rule::Typed), c.typed);
        EXPECT_EQ(a.IsSlideName(Rule::Open), c.open);
        EXPECT_EQ(a.DataFileUrl(3), c.dataFile3);
        const std::string place = a.CopyPlace();
        if (c.copyServer.empty()) {
            EXPECT_EQ(place, "");
            continue;
        }
        const size_t first = place.find('/');
        const size_t last = place.rfind('/');
        ASSERT_NE(first, std::string::npos) << place;
        EXPECT_NE(first, last) << place;
        EXPECT_EQ(place.substr(0, first), c.copyServer);
        EXPECT_EQ(place.substr(last + 1), c.copyName);
        EXPECT_EQ(place.find('/', first + 1), last) << place;  // server / folder / name
    }

    // FTP URLs that cannot be taken apart: remote entries that open nothing.
    for (const char* text : {"ftp://srv:99999/B.TMAP", "ftp://srv:0/B.TMAP", "ftp://srv:x/B.TMAP", "ftp://srv:/B.TMAP",
                             "ftp://srv:21", "ftp://srv:21/", "ftp://:21/B.TMAP",
                             "ftp://me@srv:21",  // a login, and no "/" after the server
                             "ftp:\\\\srv\\B.TMAP"}) {
        const SlideAddress a = SlideAddress::Parse(text);
        EXPECT_TRUE(a.IsFtp()) << text;
        EXPECT_FALSE(a.IsValid()) << text;
        EXPECT_EQ(SlideAddress::SchemeOf(text), SlideScheme::Ftp) << text;
    }
}

TEST(SlideAddress, AnAddressTheClientsCannotUseSaysWhyWithoutItsLogin)
{
    // Typed: the URL field of the remote-open dialog (SlideAddress::Http),
    // else a written address (Parse).
    const struct {
        std::string text;
        std::string problem;  // a part of the reason; "" when the address is usable
        std::string shown;
        bool typed = false;
    } cases[] = {
        {"/slides/S.TMAP", "", "/slides/S.TMAP"},
        {"http://h:8080/d/S.TMAP", "", "http://h:8080/d/S.TMAP"},
        // A blank in the path is sent escaped; one in the server's name is
        // no server.
        {"http://h/my slides/S 1.TMAP", "", "http://h/my slides/S 1.TMAP"},
        {"http://h/a@b/S.TMAP", "", "http://h/a@b/S.TMAP"},
        {"h:81/d/S.TMAP", "", "h:81/d/S.TMAP", true},  // without its scheme
        {"http://user:secret@h:8080/d/S.TMAP", "cannot carry a user name or password", "http://h:8080/d/S.TMAP"},
        {"HTTP://user@h/S.TMAP", "cannot carry a user name or password", "HTTP://h/S.TMAP"},
        {"user:secret@h/S.TMAP", "cannot carry a user name or password", "h/S.TMAP", true},
        {"http://a:se/cret@h/S.TMAP", "port", "http://h/S.TMAP"},
        {"http://h o/S.TMAP", "blank", "http://h o/S.TMAP"},
        {"http://h:0/S.TMAP", "port", "http://h:0/S.TMAP"},
        {"http://h:99999/S.TMAP", "port", "http://h:99999/S.TMAP"},
        {"http://:80/S.TMAP", "no server", "http://:80/S.TMAP"},
        {"http://h", "no file", "http://h"},
        // Control characters are named as escapes, on the message's line.
        {"http://h/a\tb.TMAP", "control character", "http://h/a\\tb.TMAP"},
        {"http://h/d\r\nX-Hdr: 1/S.TMAP", "control character", "http://h/d\\r\\nX-Hdr: 1/S.TMAP"},
        {"http://h/d/S\x1b.TMAP", "control character", "http://h/d/S\\x1b.TMAP"},
        // An IPv6 address stands in brackets; only the HTTP client reaches one.
        {"http://[::1]:8080/d/S.TMAP", "", "http://[::1]:8080/d/S.TMAP"},
        {"http://[2001:db8::7]/d/S.TMAP", "", "http://[2001:db8::7]/d/S.TMAP"},
        {"http://[::1/d/S.TMAP", "no IPv6 address", "http://[::1/d/S.TMAP"},
        {"http://[::g]:80/d/S.TMAP", "no IPv6 address", "http://[::g]:80/d/S.TMAP"},
        {"http://[127.0.0.1]/d/S.TMAP", "no IPv6 address", "http://[127.0.0.1]/d/S.TMAP"},
        {"http://[::1]8080/d/S.TMAP", "more than a port", "http://[::1]8080/d/S.TMAP"},
        {"http://[::1]:0/d/S.TMAP", "port", "http://[::1]:0/d/S.TMAP"},
        {"ftp://[::1]:2121/d/S.TMAP", "IPv4 only", "ftp://[::1]:2121/d/S.TMAP"},
        // A slide's data files are named from its path: a query or a
        // fragment would follow the name of each.
        {"http://h/d/S.TMAP?session=1", "query", "http://h/d/S.TMAP?session=1"},
        {"http://h/d/S.TMAP#part", "fragment", "http://h/d/S.TMAP#part"},
        {"h/d/S.TMAP?x", "query", "h/d/S.TMAP?x", true},
        {"https://h/S.TMAP", "\"http://\"", "https://h/S.TMAP", true},
        {"http:\\\\h\\S.TMAP", "\"http://\"", "http:\\\\h\\S.TMAP"},
        {"ftp://me:secret@srv:2121/d/S.TMAP", "", "ftp://srv:2121/d/S.TMAP"},
        {"ftp://srv/dir@x/S.TMAP", "", "ftp://srv:21/dir@x/S.TMAP"},
        {"ftp://me:secret@srv:0/d/S.TMAP", "port", "ftp://srv:0/d/S.TMAP"},
        {"ftp://me:se/cret@srv/d/S.TMAP", "port", "ftp://srv/d/S.TMAP"},
        {"ftp://me:secret@:21/d/S.TMAP", "no server", "ftp://:21/d/S.TMAP"},
        {"ftp://me:secret@srv:21/", "no file", "ftp://srv:21/"},
        {"ftp://srv/a\rb.TMAP", "line break", "ftp://srv/a\\rb.TMAP"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("[" + c.text + "]");
        const SlideAddress a = c.typed ? SlideAddress::Http(c.text) : SlideAddress::Parse(c.text);
        if (c.problem.empty())
            EXPECT_EQ(a.Problem(), "");
        else
            EXPECT_NE(a.Problem().find(c.problem), std::string::npos) << a.Problem();
        EXPECT_EQ(a.Shown(), c.shown);
        for (const std::string& secret : {std::string("secret"), std::string("cret")}) {
            EXPECT_EQ(a.Problem().find(secret), std::string::npos);
            EXPECT_EQ(a.Shown().find(secret), std::string::npos);
        }
    }
    // The dialog's FTP fields are held to the same rules, and only an URL
    // with a login says it has one.
    EXPECT_NE(SlideAddress::Ftp("", 21, "me", "secret", "S.TMAP").Problem().find("no server"), std::string::npos);
    EXPECT_NE(SlideAddress::Ftp("srv", 0, "me", "secret", "S.TMAP").Problem().find("port"), std::string::npos);
    EXPECT_NE(SlideAddress::Ftp("srv", 21, "me\r\nPASS x", "", "S.TMAP").Problem().find("line break"),
              std::string::npos);
    EXPECT_EQ(SlideAddress::Ftp("srv", 21, "me", "secret", "S.TMAP").Shown(), "ftp://srv:21/S.TMAP");
    const SlideAddress ftp6 = SlideAddress::Ftp("::1", 21, "me", "secret", "S.TMAP");
    EXPECT_NE(ftp6.Problem().find("IPv4 only"), std::string::npos);
    EXPECT_EQ(ftp6.Shown(), "ftp://[::1]:21/S.TMAP");
    EXPECT_TRUE(SlideAddress::Parse("ftp://me@srv/S.TMAP").HasLogin());
    EXPECT_TRUE(SlideAddress::Parse("ftp://@srv/S.TMAP").HasLogin());
    EXPECT_FALSE(SlideAddress::Parse("ftp://srv/dir@x/S.TMAP").HasLogin());
}

TEST(SlideAddress, AWebServerGivenByItsIPv6AddressIsTheHttpClientsServer)
{
    const SlideAddress a = SlideAddress::Parse("http://[::1]:8080/d/S.TMAP");
    ASSERT_TRUE(a.IsHttp());
    EXPECT_EQ(a.Problem(), "");
    EXPECT_EQ(a.Host(), "[::1]");
    EXPECT_EQ(a.Port(), 8080);
    EXPECT_EQ(a.Path(), "/d/S.TMAP");
    EXPECT_EQ(a.DataFileUrl(2), "http://[::1]:8080/d/S.DT2");
    EXPECT_TRUE(a.SameSlide(SlideAddress::Parse("HTTP://[::1]:8080/d/s.tmap")));
    EXPECT_FALSE(a.SameSlide(SlideAddress::Parse("http://[::2]:8080/d/S.TMAP")));
    // Its copy lives in a folder of its own, named safely.
    const std::string place = a.CopyPlace();
    EXPECT_EQ(place.find_first_of("[]"), std::string::npos) << place;
    EXPECT_NE(place, SlideAddress::Parse("http://[::2]:8080/d/S.TMAP").CopyPlace());
}

TEST(SlideAddress, AddressesFromTheirParts)
{
    // The remote-open dialog's URL may be typed without its scheme.
    const SlideAddress typed = SlideAddress::Http("server/dir/x.TMAP");
    EXPECT_TRUE(typed.IsHttp());
    EXPECT_EQ(typed.Name(), "server/dir/x.TMAP");
    EXPECT_EQ(typed.Listed(), "server/dir/x.TMAP");
    EXPECT_EQ(typed.Host(), "");
    EXPECT_TRUE(typed.IsSlideName(Rule::Open));
    EXPECT_EQ(typed.CopyPlace().substr(0, 15), "http_unknown_0/");
    // Short names over HTTP are held to the typed rule alone.
    const SlideAddress shortHttp = SlideAddress::Http("a.TMAP");
    EXPECT_TRUE(shortHttp.IsSlideName(Rule::DataFiles));
    EXPECT_FALSE(shortHttp.IsSlideName(Rule::Typed));
    EXPECT_FALSE(shortHttp.IsSlideName(Rule::Open));
    // An HTTP address parsed from its URL gives the same parts.
    const SlideAddress given = SlideAddress::Http("http://Host:8080/Slides/A.TMAP");
    const SlideAddress parsed = SlideAddress::Parse("http://Host:8080/Slides/A.TMAP");
    EXPECT_EQ(given.Host(), parsed.Host());
    EXPECT_EQ(given.Path(), parsed.Path());
    EXPECT_EQ(given.CopyPlace(), parsed.CopyPlace());

    // An FTP slide from the dialog's fields or an open document: listed
    // without its login, read with it.
    const SlideAddress ftp = SlideAddress::Ftp("Srv", 2121, "me", "secret", "S.TMAP");
    EXPECT_TRUE(ftp.IsFtp());
    EXPECT_TRUE(ftp.IsValid());
    EXPECT_EQ(ftp.Listed(), "ftp://Srv:2121/S.TMAP");
    EXPECT_EQ(ftp.Text(), "ftp://Srv:2121/S.TMAP");
    EXPECT_EQ(ftp.Name(), "S.TMAP");
    EXPECT_EQ(ftp.User(), "me");
    EXPECT_EQ(ftp.Password(), "secret");
    EXPECT_TRUE(ftp.IsSlideName(Rule::Open));
    EXPECT_FALSE(ftp.IsSlideName(Rule::Typed));
    // The same place as the URL that names it, whatever its letter case
    // of scheme, but another one for another user.
    EXPECT_EQ(ftp.CopyPlace(), SlideAddress::Parse("FTP://me:other@Srv:2121/S.TMAP").CopyPlace());
    EXPECT_NE(ftp.CopyPlace(), SlideAddress::Ftp("Srv", 2121, "you", "secret", "S.TMAP").CopyPlace());
    EXPECT_NE(ftp.CopyPlace(), SlideAddress::Ftp("srv", 2121, "me", "secret", "S.TMAP").CopyPlace());

    const SlideAddress local = SlideAddress::Local(" /a b/S.TMAP");
    EXPECT_TRUE(local.IsLocal());
    EXPECT_EQ(local.Name(), " /a b/S.TMAP");
}

// Two names of one slide: the whole address counts, in either order.
TEST(SlideAddress, OneSlideIsNamedByItsWholeAddress)
{
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {"/s/A.TMAP", "/s/A.TMAP", true},
        {"/s/A.TMAP", "/S/a.tmap", true},
        {"/s/\xc3\x84.TMAP", "/s/\xc3\xa4.tmap", true},
        {"/s/A.TMAP", "/old/s/A.TMAP", false},
        {"/s/A.TMAP", "/s/A.TMAP.bak", false},
        {"d/S.TMAP", "http://h/d/S.TMAP", false},
        {"http://h/d/S.TMAP", "ftp://h:21/d/S.TMAP", false},
        {"http://h/d/S.TMAP", "http://h:80/d/S.TMAP", true},
        {"http://H/d/S.TMAP", "HTTP://h/D/s.tmap", true},
        {" http://h/d/S.TMAP ", "http://h/d/S.TMAP", true},
        {"http://h/d/S.TMAP", "http://h:8080/d/S.TMAP", false},
        {"http://h/d/S.TMAP", "http://h2/d/S.TMAP", false},
        {"http://h/d/S.TMAP", "http://h/e/d/S.TMAP", false},
        {"http://h/d/S.TMAP", "http://h/d/S.TMAP?x", false},
        {"http:\\\\h\\d\\S.TMAP", "http:\\\\H\\D\\s.tmap", true},
        {"http:\\\\h\\d\\S.TMAP", "http://h/d/S.TMAP", false},
        {"ftp://h/d/S.TMAP", "ftp://h:21/d/S.TMAP", true},
        {"ftp://user:pw@H:21/D/s.tmap", "ftp://h:21/d/S.TMAP", true},
        {"ftp://h:2121/d/S.TMAP", "ftp://h:21/d/S.TMAP", false},
        {"ftp://h:21/d/S.TMAP", "ftp://h:21//d/S.TMAP", false},
        {"ftp://h:21/d/S.TMAP", "ftp://g:21/d/S.TMAP", false},
        {"ftp://h:21/d/S.TMAP", "/d/S.TMAP", false},
    };
    for (const Case& c : cases) {
        const SlideAddress a = SlideAddress::Parse(c.a);
        const SlideAddress b = SlideAddress::Parse(c.b);
        EXPECT_EQ(a.SameSlide(b), c.same) << c.a << " | " << c.b;
        EXPECT_EQ(b.SameSlide(a), c.same) << c.b << " | " << c.a;
        EXPECT_TRUE(a.SameSlide(a)) << c.a;
    }
    // An FTP slide of an open document is its listed entry's slide.
    const SlideAddress ftp = SlideAddress::Ftp("h", 21, "me", "secret", "d/S.TMAP");
    EXPECT_TRUE(ftp.SameSlide(SlideAddress::Parse(ftp.Listed())));
    EXPECT_FALSE(ftp.SameSlide(SlideAddress::Http("http://h/d/S.TMAP")));
}

// A recorded entry names its slide without the place of its index copy.
TEST(SlideAddress, AnEntryNamesItsSlideWithoutItsCopy)
{
    struct Case {
        const char* entry;
        SlideScheme scheme;
        const char* text;
    };
    const Case cases[] = {
        {"http://h/d/S.TMAP;tempdir=/cache/S.TMAP", SlideScheme::Http, "http://h/d/S.TMAP"},
        {"HTTP://h/d/S.TMAP;TEMPDIR=/cache/S.TMAP", SlideScheme::Http, "HTTP://h/d/S.TMAP"},
        {"http://h/d/S.TMAP", SlideScheme::Http, "http://h/d/S.TMAP"},
        {"ftp://h:21/d/S.TMAP", SlideScheme::Ftp, "ftp://h:21/d/S.TMAP"},
        {"/s/a;tempdir=/b", SlideScheme::Local, "/s/a;tempdir=/b"},
    };
    for (const Case& c : cases) {
        const SlideAddress a = SlideAddress::ParseEntry(c.entry);
        EXPECT_EQ(a.Scheme(), c.scheme) << c.entry;
        EXPECT_EQ(a.Text(), c.text) << c.entry;
    }
    EXPECT_EQ(SlideAddress::ParseEntry("http://h/d/S.TMAP;tempdir=/c").Path(), "/d/S.TMAP");
}

TEST(SlideAddress, DataFilesKeepTheNamesCaseAndStayWithinTheCount)
{
    EXPECT_EQ(SlideAddress::DataFileUrl("http://Host.example/Dir/S.TMAP", 0), "http://Host.example/Dir/S.DT0");
    EXPECT_EQ(SlideAddress::DataFileUrl("http://Host.example/Dir/S.TMAP", 31), "http://Host.example/Dir/S.DT31");
    EXPECT_EQ(SlideAddress::DataFileUrl("http://Host.example/Dir/S.TMAP", 32), "");
    EXPECT_EQ(SlideAddress::DataFileUrl("http://Host.example/Dir/S.TMAP", -1), "");
    EXPECT_EQ(SlideAddress::DataFileUrl("http://h/Dir/Case.Two.rar", 7), "http://h/Dir/Case.Two-7.ZIP");
    EXPECT_EQ(SlideAddress::DataFileUrl("Dir/S.Rar", 31), "Dir/S-31.ZIP");
    EXPECT_EQ(SlideAddress::DataFileUrl("http://h/a.b/S", 0), "");
    EXPECT_EQ(SlideAddress::DataFileUrl("", 0), "");
}

TEST(SlideAddress, FindsWhereAnAddressBeginsInsideText)
{
    const struct {
        std::string text;
        size_t strict, oneBackslash;
    } cases[] = {
        {"open http://h/S.TMAP", 5, 5},
        {"HTTP://H/S.TMAP", 0, 0},
        {"x http:\\\\h\\S.TMAP", 2, 2},
        {"x http:\\h\\S.TMAP", std::string::npos, 2},  // one backslash: the local open's form only
        {"a http:\\b http:\\\\c", 10, 10},               // two backslashes are looked for first
        {"a http://b http:\\\\c", 11, 11},
        {"a http:\\b http://c", 10, 2},
        {"x Ftp:\\\\srv\\S.TMAP", 2, 2},
        {"x ftp:\\srv\\S.TMAP", std::string::npos, std::string::npos},
        {"ftp://f/a http://h/b", 10, 10},  // an HTTP address before any FTP one
        {"ftp://f/a", 0, 0},
        {"/data/slides/S.TMAP", std::string::npos, std::string::npos},
        {"http:/x", std::string::npos, std::string::npos},
        {"", std::string::npos, std::string::npos},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SlideAddress::FindIn(c.text), c.strict) << c.text;
        EXPECT_EQ(SlideAddress::FindIn(c.text, true), c.oneBackslash) << c.text;
    }
}

}  // namespace
