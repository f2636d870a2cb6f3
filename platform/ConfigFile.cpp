/*
 * Reads and writes the text configuration of "path=...;" entries and a "user=...;" line. Reading
 * takes at most kConfigMaxBytes through ReadConfigText and splits the text into line pieces.
 * ReadConfigFile then collects the path entries and the last user value from those pieces. Writing
 * keeps either the whole old text (append) or only its user lines, adds one line per path and
 * replaces the file through QSaveFile.
 */
#include "platform/ConfigFile.h"

#include "platform/LegacyText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <optional>

namespace lumavo::platform {

namespace {

const QString kPathKey = QStringLiteral("path=");
const QString kUserKey = QStringLiteral("user=");
const QString kTempDirKey = QStringLiteral("tempdir=");

QString resolve(const QString& path) { return path.isEmpty() ? ConfigFilePath() : path; }

// The file's text, or nothing when it cannot be opened.
std::optional<QString> readText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return ReadConfigText(file);
}

// The text split into the pieces the reader handles: each line without its
// line end, a line longer than kConfigPieceChars in several pieces.
QStringList pieces(const QString& text)
{
    QStringList out;
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        // Splitting "a\n" gives "a" and an empty last element; dropping that element keeps a final
        // line end from adding an empty piece.
        if (i + 1 == lines.size() && line.isEmpty())
            break;  // after the last line end
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.isEmpty()) {
            out.append(line);
            continue;
        }
        for (qsizetype at = 0; at < line.size(); at += kConfigPieceChars)
            out.append(line.mid(at, kConfigPieceChars));
    }
    return out;
}

// The path key is tested first because ReadConfigFile treats a piece holding both keys as a path
// entry.
bool isUserLine(const QString& piece) { return !piece.contains(kPathKey) && piece.contains(kUserKey); }

}  // namespace

QString ReadConfigText(QIODevice& device)
{
    QByteArray bytes;
    QByteArray piece(static_cast<qsizetype>(kConfigReadPiece), Qt::Uninitialized);
    // Reading ends at the byte cap or when read returns 0 or an error; bytes past the cap are
    // never read.
    while (bytes.size() < kConfigMaxBytes) {
        const qint64 want = std::min<qint64>(kConfigReadPiece, kConfigMaxBytes - bytes.size());
        const qint64 got = device.read(piece.data(), want);
        if (got <= 0)
            break;
        bytes.append(piece.constData(), static_cast<qsizetype>(got));
    }
    return DecodeLocalText(bytes);
}

QString ConfigFilePath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
        .filePath(QStringLiteral("config.txt"));
}

QString CutAuthorName(const QString& name)
{
    QString cut = name;
    // Chops one UTF-16 unit at a time until the UTF-8 form fits; a high surrogate left at the end
    // is dropped too, so no half pair remains.
    while (cut.toUtf8().size() > kAuthorMaxBytes) {
        cut.chop(1);
        if (!cut.isEmpty() && cut.back().isHighSurrogate())
            cut.chop(1);
    }
    return cut;
}

bool ReadConfigFile(const QString& path, QStringList& paths, QString* author)
{
    const std::optional<QString> text = readText(resolve(path));
    if (!text)
        return false;

    bool anyAccepted = false;
    bool lastAccepted = false;
    std::optional<QString> user;
    for (const QString& piece : pieces(*text)) {
        qsizetype at = piece.indexOf(kPathKey);
        if (at >= 0) {
            QString value = piece.mid(at + kPathKey.size());
            const qsizetype semicolon = value.indexOf(u';');
            // A path piece without a semicolon adds nothing but makes the result false unless a
            // later entry is accepted.
            if (semicolon < 0) {
                lastAccepted = false;
                continue;
            }
            qsizetype end = semicolon;
            // A remote entry keeps ";tempdir=" and the place of its local copy.
            if (value.left(3).compare(u"ftp", Qt::CaseInsensitive) == 0 ||
                value.left(4).compare(u"http", Qt::CaseInsensitive) == 0) {
                const qsizetype tempDir = value.indexOf(kTempDirKey);
                if (tempDir >= 0) {
                    const qsizetype closing = value.indexOf(u';', tempDir + kTempDirKey.size());
                    if (closing >= 0)
                        end = closing;
                }
            }
            value.truncate(end);
            // Emptiness is judged before the quotes are removed, so "\"\";" counts as non-empty
            // yet stores an empty string.
            const bool nonEmpty = !value.isEmpty();
            value.remove(u'"');
            value.remove(u'\'');
            // The caller's list is cleared only at the first entry, so a file with no path entries
            // leaves it unchanged.
            if (!anyAccepted) {
                paths.clear();
                anyAccepted = true;
            }
            paths.append(value);
            lastAccepted = nonEmpty;
            continue;
        }
        at = piece.indexOf(kUserKey);
        if (at >= 0) {
            const QString value = piece.mid(at + kUserKey.size());
            const qsizetype semicolon = value.indexOf(u';');
            // A later user piece overrides an earlier one, and one without a semicolon clears it.
            if (semicolon < 0)
                user.reset();
            else
                user = value.left(semicolon);
        }
    }
    if (author && user && !user->isEmpty())
        *author = CutAuthorName(*user);
    // The result describes only the last path entry read; a file without any gives false.
    return lastAccepted;
}

bool WriteConfigFile(const QString& path, const QStringList& paths, bool append)
{
    if (paths.isEmpty())
        return false;
    const QString target = resolve(path);
    const std::optional<QString> old = readText(target);

    QByteArray out;
    if (old) {
        if (append) {
            out = old->toUtf8();
        } else {
            // In replace mode the old user lines are kept, each rewritten with a CRLF ending, and
            // the old paths are dropped.
            for (const QString& piece : pieces(*old))
                if (isUserLine(piece))
                    out += piece.toUtf8() + "\r\n";
        }
    }
    for (const QString& entry : paths) {
        // An entry holding a line break would be read back as separate pieces, so it is left out.
        if (entry.contains(u'\n') || entry.contains(u'\r'))
            continue;
        out += (kPathKey + entry + QStringLiteral("; \r\n")).toUtf8();
    }
    out += " \r\n";

    if (!QDir().mkpath(QFileInfo(target).absolutePath()))
        return false;
    // QSaveFile replaces the target only on commit, so a failed or short write leaves the old file
    // in place.
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(out) != out.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

}  // namespace lumavo::platform
