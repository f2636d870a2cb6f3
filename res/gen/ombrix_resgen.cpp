// Build step of the resource library: checks the resource data, draws the
// pictures it names and writes the Qt resource collection that rcc compiles
// into OmbrixEnglishDll.so.
//
//   ombrix_resgen DATA_DIR OUT_DIR
//
// DATA_DIR holds strings/, menus/, accelerators/, toolbars/, dialogs/ and
// html/ plus cursors.json, icons.json and bitmaps.json. OUT_DIR receives the
// drawn PNG files and ombrix.qrc. Any unreadable file, unknown design or
// malformed entry stops the build with a message.

#include "Artwork.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <cstdio>
#include <vector>

using lumavo::resgen::ArtKind;
using lumavo::resgen::drawArtwork;

namespace {

struct QrcEntry {
    QString alias;  // path below the resource root
    QString file;   // absolute path on disk
};

// Every validation error ends here: the message goes to stderr and the process exits with status
// 1, so nothing after a failed check runs.
[[noreturn]] void fail(const QString& message)
{
    std::fprintf(stderr, "ombrix_resgen: %s\n", qPrintable(message));
    std::exit(1);
}

QJsonObject readJson(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        fail("cannot read " + path);
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
    // The parse error message includes the byte offset reported by QJsonParseError.
    if (err.error != QJsonParseError::NoError)
        fail(path + ": " + err.errorString() + " at offset " + QString::number(err.offset));
    // Arrays or scalars at the top level are rejected, so callers can rely on object().
    if (!doc.isObject())
        fail(path + ": the top level is not an object");
    return doc.object();
}

QSize readSize(const QJsonValue& v, const QString& where)
{
    const QJsonArray a = v.toArray();
    // Both entries must be JSON numbers, and each side must then lie between 1 and 4096.
    if (a.size() != 2 || !a[0].isDouble() || !a[1].isDouble())
        fail(where + ": size must be [width, height]");
    const QSize s(a[0].toInt(), a[1].toInt());
    if (s.width() < 1 || s.height() < 1 || s.width() > 4096 || s.height() > 4096)
        fail(where + ": size out of range");
    return s;
}

int readId(const QJsonObject& o, const char* key, const QString& where)
{
    const QJsonValue v = o.value(key);
    // Comparing the double with its int form rejects fractions such as 3.5; a missing key is not a
    // number, so it fails too.
    if (!v.isDouble() || v.toDouble() != v.toInt() || v.toInt() < 1 || v.toInt() > 65535)
        fail(where + ": \"" + key + "\" must be a whole number from 1 to 65535");
    return v.toInt();
}

void writePicture(const QString& design, QSize size, ArtKind kind, const QString& outDir, const QString& alias,
                  std::vector<QrcEntry>& qrc)
{
    // A null image from drawArtwork is the only way an unknown design is detected.
    const QImage img = drawArtwork(design, size, kind);
    if (img.isNull())
        fail("unknown design \"" + design + "\" for " + alias);
    const QString path = outDir + "/" + alias;
    // Aliases may contain folders such as "toolbars/7/0.png", so the parent folder is created
    // first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!img.save(path, "PNG"))
        fail("cannot write " + path);
    qrc.push_back({alias, path});
}

// Every JSON file of a folder; each must parse. Returns the file names.
QStringList jsonFiles(const QString& dir)
{
    // Files are parsed only to stop the build at the first bad one; the parsed objects are
    // discarded.
    const QStringList files = QDir(dir).entryList({"*.json"}, QDir::Files, QDir::Name);
    for (const QString& f : files)
        readJson(dir + "/" + f);
    return files;
}

void addDataFolder(const QString& dataDir, const QString& folder, const QStringList& patterns,
                   std::vector<QrcEntry>& qrc)
{
    const QString dir = dataDir + "/" + folder;
    // A missing folder lists no files and adds nothing, without an error; file paths are made
    // absolute for rcc.
    for (const QString& f : QDir(dir).entryList(patterns, QDir::Files, QDir::Name))
        qrc.push_back({folder + "/" + f, QFileInfo(dir + "/" + f).absoluteFilePath()});
}

void drawToolbars(const QString& dataDir, const QString& outDir, std::vector<QrcEntry>& qrc)
{
    const QString dir = dataDir + "/toolbars";
    for (const QString& f : jsonFiles(dir)) {
        const QString where = "toolbars/" + f;
        const QJsonObject tb = readJson(dir + "/" + f);
        const int id = readId(tb, "id", where);
        // The file name must match the id: "7.json" must hold id 7.
        if (QFileInfo(f).completeBaseName() != QString::number(id))
            fail(where + ": file name and id differ");
        const QSize size = readSize(tb.value("buttonSize"), where);
        const QJsonArray buttons = tb.value("buttons").toArray();
        for (int i = 0; i < buttons.size(); ++i) {
            const QJsonObject b = buttons[i].toObject();
            // Separators get no picture, but i still counts them, so picture names follow button
            // positions: buttons A, separator, B give 0.png and 2.png.
            if (b.value("separator").toBool())
                continue;
            // The command id is validated here but not used further.
            readId(b, "command", where);
            writePicture(b.value("image").toString(), size, ArtKind::ToolbarButton, outDir,
                         QString("toolbars/%1/%2.png").arg(id).arg(i), qrc);
        }
    }
}

// cursors.json, icons.json, bitmaps.json: a list of pictures by id.
void drawPictureList(const QString& dataDir, const QString& outDir, const QString& name, const char* listKey,
                     ArtKind kind, std::vector<QrcEntry>& qrc)
{
    const QString path = dataDir + "/" + name + ".json";
    const QJsonObject doc = readJson(path);
    // The list file itself is bundled alongside its pictures.
    qrc.push_back({name + ".json", QFileInfo(path).absoluteFilePath()});
    // A top-level "size" applies to every entry; without it, each entry needs its own "size".
    const bool commonSize = doc.contains("size");
    const QSize size = commonSize ? readSize(doc.value("size"), path) : QSize();
    for (const QJsonValue& v : doc.value(listKey).toArray()) {
        const QJsonObject o = v.toObject();
        const int id = readId(o, "id", path);
        writePicture(o.value("design").toString(), commonSize ? size : readSize(o.value("size"), path), kind, outDir,
                     QString("%1/%2.png").arg(name).arg(id), qrc);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        fail("usage: ombrix_resgen DATA_DIR OUT_DIR");
    // Both paths are made absolute, so the .qrc does not depend on the current directory.
    const QString dataDir = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    const QString outDir = QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath();
    if (!QDir().mkpath(outDir))
        fail("cannot create " + outDir);

    std::vector<QrcEntry> qrc;
    // Each data folder is validated first, then bundled; toolbar files are parsed again later in
    // drawToolbars.
    for (const char* folder : {"strings", "menus", "accelerators", "toolbars", "dialogs"}) {
        jsonFiles(dataDir + "/" + folder);
        addDataFolder(dataDir, folder, {"*.json"}, qrc);
    }
    addDataFolder(dataDir, "html", {"*.htm", "*.html"}, qrc);
    drawToolbars(dataDir, outDir, qrc);
    drawPictureList(dataDir, outDir, "cursors", "cursors", ArtKind::Cursor, qrc);
    drawPictureList(dataDir, outDir, "icons", "icons", ArtKind::Icon, qrc);
    drawPictureList(dataDir, outDir, "bitmaps", "bitmaps", ArtKind::Bitmap, qrc);

    QString text = "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n<qresource prefix=\"/ombrix\">\n";
    for (const QrcEntry& e : qrc)
        text += QString("  <file alias=\"%1\">%2</file>\n").arg(e.alias.toHtmlEscaped(), e.file.toHtmlEscaped());
    text += "</qresource>\n</RCC>\n";
    QSaveFile out(outDir + "/ombrix.qrc");
    // QSaveFile replaces ombrix.qrc only on a successful commit, so a failed write leaves the
    // previous file in place.
    if (!out.open(QIODevice::WriteOnly) || out.write(text.toUtf8()) < 0 || !out.commit())
        fail("cannot write " + outDir + "/ombrix.qrc");
    return 0;
}
