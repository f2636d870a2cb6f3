#pragma once
// Where a slide lives: a local path, or an index file on a web or an FTP
// server. Every name of a slide the program is given (the command line,
// "config.txt", the remote-open dialog, the main window's file list, an open
// document) is taken apart here, and the rules that follow from the name
// live here too: which names name a slide, how its data files are named,
// and where the local copy of a remote slide's index file is kept.
//
// Written forms, after the blanks around them are dropped (schemes and
// extensions in any letter case; paths, hosts and names keep theirs):
//
//     local  any text not written as one of the two below ("/slides/S.TMAP")
//     HTTP   "http://" or "http:\\" and the rest of the URL
//     FTP    "ftp://" or "ftp:\\" [user [":" password] "@"] host [":" port] "/" path
//
// An FTP URL's server part (login, host and port) ends at its first "/";
// a login in it ends at its last "@" (so a password may hold an "@", and an
// "@" after the "/" belongs to the path), its user name at its first ":".
// The port is a decimal number from 1 to 65535 (21 when it is left out);
// host and path are not empty; a host in brackets ("[::1]") is an IPv6
// address, which only the HTTP client reaches. An HTTP URL is kept as
// given: its host, port and request path are the HTTP client's reading of
// it (CHttpDownload::ParseUrl), which takes no login.

#include <cstddef>
#include <string>
#include <string_view>

namespace lumavo::net {

enum class SlideScheme { Local, Http, Ftp };

class SlideAddress {
public:
    // The text taken apart: an address of scheme Http or Ftp when it is
    // written in one of their forms, a local one otherwise.
    static SlideAddress Parse(std::string_view text);
    // Addresses from their parts. An HTTP address whose URL is typed
    // without its scheme stays one (the HTTP client reads such a URL as
    // "http://" and the URL).
    static SlideAddress Local(std::string path);
    static SlideAddress Http(std::string url);
    static SlideAddress Ftp(std::string host, int port, std::string user, std::string password, std::string path);

    // The scheme by its name alone: text whose first non-blank characters
    // are "http:" or "ftp:" is a remote entry even when the rest is no URL
    // (it then opens nothing); anything else, and every text that begins
    // with "/", is local.
    static SlideScheme SchemeOf(std::string_view text);

    // The address a "config.txt" or file-list entry names: an HTTP entry's
    // ";tempdir=" and the place of its index copy after it are no part of
    // it.
    static SlideAddress ParseEntry(std::string_view entry);

    // Where the first remote address written inside text begins, or npos:
    // the first "http:\\", else the first "http://"; failing both, the
    // first "ftp:\\", else the first "ftp://" (letter case ignored). With
    // oneBackslash, "http:\" with a single backslash is looked for between
    // the two HTTP forms (the local open's classification takes it).
    static size_t FindIn(std::string_view text, bool oneBackslash = false);

    SlideScheme Scheme() const { return m_scheme; }
    bool IsLocal() const { return m_scheme == SlideScheme::Local; }
    bool IsHttp() const { return m_scheme == SlideScheme::Http; }
    bool IsFtp() const { return m_scheme == SlideScheme::Ftp; }
    // Whether the parts were all there: always for local and HTTP
    // addresses; for an FTP URL, a host, a path and a port from 1 to 65535.
    bool IsValid() const { return m_valid; }

    // Why the HTTP or FTP client cannot use the address as it stands (a
    // login in a web address, no server, no file, a bad port, a control
    // character, an IPv6 address for an FTP server; a query or fragment in
    // a slide's web address, whose data files are named from its path),
    // or "" when it can; always "" for a local address. The reason never
    // quotes the address.
    const std::string& Problem() const { return m_problem; }
    // Whether an FTP URL carried a login ("user[:password]@").
    bool HasLogin() const { return m_hasLogin; }

    // The text as given, without the blanks around it: the path of a local
    // address, the URL of an HTTP one, the URL of a parsed FTP one.
    const std::string& Text() const { return m_text; }
    // The address as a message may name it, never with a user name or
    // password: an FTP slide as listed, an HTTP one by its URL; an address
    // with a Problem() by its text without anything between the scheme's
    // "//" and its last "@". Control characters are written as escapes
    // ("\r", "\n", "\t", "\x1b"), so the message keeps to its line.
    std::string Shown() const;
    // FTP: the server and login; HTTP: the server as the HTTP client reads
    // the URL (empty host and port 0 when it cannot).
    const std::string& Host() const { return m_host; }
    int Port() const { return m_port; }
    const std::string& User() const { return m_user; }
    const std::string& Password() const { return m_password; }  // memory only
    // FTP: the path on the server (after the "/" that ends host and port);
    // HTTP: the request path from its "/" on ("" when the URL has none).
    const std::string& Path() const { return m_path; }

    // Whether two addresses name one slide: the same scheme, and for a
    // remote slide the same server and port (a port left out is the
    // scheme's own, 80 or 21) and the same path on it; for a local slide
    // the same path. Letter case counts nowhere (older programs recorded
    // names upper-cased); the FTP login does not count. An HTTP URL the
    // HTTP client cannot read is compared whole.
    bool SameSlide(const SlideAddress& other) const;

    // The text the slide's files are named from: the URL of an HTTP slide,
    // the path on the server of an FTP one, a local slide's path.
    const std::string& Name() const;
    // How the main window's file list names the slide: an FTP slide as
    // "ftp://" host ":" port "/" path (a host with a ":" in brackets),
    // never with its user name or password; any other by its name.
    std::string Listed() const;

    // The rules a slide's name (Name(), any letter case) is held to.
    enum class NameRule {
        // The extension is "TMAP" or "RAR": the two forms the data files
        // are named from (DataFileUrl).
        DataFiles,
        // At least 8 characters that end in "TMAP", or the extension "RAR"
        // (the whole name when it has no "."): the rule for a remote name
        // someone typed or listed.
        Typed,
        // Typed; for an FTP slide DataFiles too, since its name is the path
        // on the server alone and one at the server's root may be shorter
        // than 8 characters ("S.TMAP"). What a remote open accepts.
        Open,
    };
    bool IsSlideName(NameRule rule) const;

    // Data file k (0 to 31) of a remote slide: a name with the extension
    // "TMAP" has "DT" and k in place of it ("S.TMAP" -> "S.DT3"); one with
    // the extension "RAR" has "-k.ZIP" in place of its "." and extension
    // ("S.RAR" -> "S-3.ZIP"); any other name gives "". The name keeps its
    // case.
    std::string DataFileUrl(int k) const { return DataFileUrl(Name(), k); }
    static std::string DataFileUrl(std::string_view name, int k);

    // Where the local copy of a remote slide's index file lives, below the
    // copies' folder ("RemoteTemp"):
    //
    //     <scheme>_<host>_<port>/<folders>-<hash>/<name>.TMAP
    //
    // <folders> is the slide's folder on the server made into one readable
    // component, <hash> the first 16 hex digits of a SHA-256 over the exact
    // folder text and the FTP user name (two users of one FTP server may see
    // different files under one path), <name> the slide's name (SlideName).
    // So two servers' slides of one name, or two folders' slides on one
    // server, never share a copy or the mark file kept beside it. An HTTP
    // URL the HTTP client cannot read still gets a place of its own: host
    // "unknown", the whole URL as its path.
    std::string CopyPlace() const;

private:
    SlideScheme m_scheme = SlideScheme::Local;
    bool m_valid = true;
    bool m_hasLogin = false;
    std::string m_problem;
    std::string m_text;
    std::string m_host;
    int m_port = 0;
    std::string m_user;
    std::string m_password;
    std::string m_path;
};

// The "." that starts the extension of a path's last "/" component, or npos.
size_t ExtensionDot(std::string_view path);

// The longest component of a local path made from outside text, in bytes.
constexpr size_t kMaxComponentBytes = 96;

// One safe path component made from text: "/", "\", control characters,
// bytes that are not UTF-8, the quote characters and ";" (which config.txt
// drops or cuts at) and the wildcard characters "*?[]" become "_"; a leading
// "." becomes "_" (so neither "." nor ".." nor a hidden name can result);
// an empty result becomes "_". Cut to maxBytes, never inside a character.
std::string SafeComponent(std::string_view text, size_t maxBytes = kMaxComponentBytes);

// The slide's name: the text after the last "/" (or "\") up to the last
// "." after it; everything after the separator when there is no ".".
std::string SlideName(std::string_view path);

}  // namespace lumavo::net
