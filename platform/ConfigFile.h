#pragma once
// "config.txt": the slides the user has worked with and the author name
// stamped on new marks. It lives in the per-user configuration folder
// (QStandardPaths::AppConfigLocation).
//
// A program-written file holds one line per recorded entry,
//     "path=" + entry + "; " CR LF
// followed by a closing line of one blank (" " CR LF). An author line
// "user=" + name + ";" may stand anywhere in a file written by hand; it is
// read, and kept when the program rewrites the file. Entries are local
// paths or file patterns with wildcards, "http://" URLs optionally followed
// by ";tempdir=" and the path of the local copy of the slide's index file,
// and "ftp://" host ":" port "/" path URLs (never with a user name or
// password; one that carries them is still read).
//
// The file is written in UTF-8; a file that is not valid UTF-8 (written by
// an older program) is read in the legacy code page (LegacyText.h).
//
// A slide that closes is recorded by its document (the slide's whole
// address picks its entries), which has the application rewrite the file
// with WriteConfigFile.

#include <QString>
#include <QStringList>

class QIODevice;

namespace lumavo::platform {

// The author name is held in at most this many bytes of UTF-8.
inline constexpr int kAuthorMaxBytes = 79;
// Longest piece of a line handled at once; a longer line is handled as
// several pieces, each like a line of its own.
inline constexpr int kConfigPieceChars = 32767;
// Only this much of the file is read.
inline constexpr qint64 kConfigMaxBytes = 16 * 1024 * 1024;
// The file is read in pieces of at most this many bytes, so reading takes
// memory for what the file holds, not for the most it may hold.
inline constexpr qint64 kConfigReadPiece = 64 * 1024;

// The full path of "config.txt" in the per-user configuration folder.
QString ConfigFilePath();

// The text of a "config.txt" open for reading on `device`: its first
// kConfigMaxBytes bytes (read in pieces of kConfigReadPiece), decoded as
// UTF-8 or, when they are not UTF-8, in the legacy code page.
QString ReadConfigText(QIODevice& device);

// Reads `path` ("config.txt" in the configuration folder when empty). The
// "path=" lines fill `paths`: the list is emptied when the first of them is
// accepted and each accepted value is appended. When `author` is given and
// the last "user=" line carries a non-empty name, it is stored there, cut to
// kAuthorMaxBytes. Returns true when the last "path=" line of the file was
// accepted with a non-empty value; false otherwise, also when the file
// cannot be opened (list and author are then untouched).
bool ReadConfigFile(const QString& path, QStringList& paths, QString* author);

// Writes `paths` to `path` ("config.txt" in the configuration folder when
// empty), replacing the file or appending to it. An empty list writes
// nothing. A replaced file keeps its "user=" lines. The file is written to a
// temporary file and renamed into place, so a failure leaves the old file.
// An entry holding a line break cannot be written as one line and is left
// out. Returns true when the file was written.
bool WriteConfigFile(const QString& path, const QStringList& paths, bool append);

// `name` cut to at most kAuthorMaxBytes of UTF-8, never inside a character.
QString CutAuthorName(const QString& name);

}  // namespace lumavo::platform
