/*
 * Loads a user-interface resource library from the program's folder, checks its exported format,
 * and reads the JSON and picture tree it names into maps keyed by numeric id. load() resolves the
 * folder, tryLoadLibrary() opens the library and checks its symbols, loadTree() resets state and
 * records the root, and readTree() runs one reader per resource kind. Each reader skips a
 * malformed file or entry and notes it in m_problems instead of failing the load. Lookups
 * afterwards are read-only: strings, menus, accelerators, toolbars and dialogs come from parsed
 * maps, while pictures and HTML are read from disk on each call.
 */
#include "res/ResourceLibrary.h"

#include "res/OmbrixEntry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibrary>
#include <QPixmap>

#include <optional>

namespace lumavo::res {
namespace {

// Bounds of the resource formats: ids are 16-bit, dialog coordinates are
// 16-bit signed, and nothing in the tree is large.
constexpr int kMaxId = 65535;
constexpr int kMaxDialogUnit = 32767;
constexpr int kMaxStringLength = 4096;
constexpr int kMaxMenuDepth = 8;
constexpr int kMaxEntries = 1024;
constexpr int kMaxButtonSide = 256;
// Also caps the size of HTML pages read by html(), not only JSON files.
constexpr qint64 kMaxJsonBytes = 4 * 1024 * 1024;

// Accepted values of "kind": every dialog control, and every toolbar slot control that has a kind,
// must use one of these.
const QStringList kControlKinds = {"pushbutton", "checkbox", "radio",    "edit", "static",   "groupbox", "slider",
                                   "listbox",    "listview", "combobox", "spin", "progress", "richedit", "custom"};

// A whole number within [lo, hi], or nothing.
std::optional<int> intIn(const QJsonValue& v, int lo, int hi)
{
    // Strings such as "3" are rejected; only JSON numbers pass.
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    // The range is checked before the cast so an out-of-range double is never converted to int;
    // the equality then rejects fractions, e.g. 3.0 gives 3 but 3.5 gives nothing.
    if (d < lo || d > hi || d != static_cast<double>(static_cast<int>(d)))
        return std::nullopt;
    return static_cast<int>(d);
}

std::optional<QStringList> stringList(const QJsonValue& v)
{
    // An absent key counts as an empty list, but null, a string or an array holding a non-string
    // fails.
    if (v.isUndefined())
        return QStringList();
    if (!v.isArray())
        return std::nullopt;
    QStringList out;
    for (const QJsonValue& s : v.toArray()) {
        if (!s.isString())
            return std::nullopt;
        out << s.toString();
    }
    return out;
}

// Two whole numbers [a, b] within [lo, hi].
std::optional<QPoint> pairIn(const QJsonValue& v, int lo, int hi)
{
    const QJsonArray a = v.toArray();
    // toArray() on a non-array yields an empty array, so isArray() is still checked to tell an
    // absent value from a real one.
    if (!v.isArray() || a.size() != 2)
        return std::nullopt;
    const auto x = intIn(a[0], lo, hi), y = intIn(a[1], lo, hi);
    if (!x || !y)
        return std::nullopt;
    return QPoint(*x, *y);
}

QStringList filesIn(const QString& dir, const QStringList& patterns)
{
    // Sorted by name, so files are read in a fixed order and, where duplicates keep the first
    // entry, the alphabetically first file wins.
    return QDir(dir).entryList(patterns, QDir::Files, QDir::Name);
}

}  // namespace

QKeySequence MenuItem::shortcut() const
{
    const QString name = shortcutText().trimmed();
    if (name.isEmpty())
        return {};
    const QKeySequence key = QKeySequence::fromString(name, QKeySequence::PortableText);
    // Only a single key combination is accepted: "Ctrl+S" passes, while a two-step sequence such
    // as "Ctrl+K, Ctrl+C" (count 2) or an unrecognised name gives an empty sequence.
    if (key.count() != 1 || key[0].key() == Qt::Key_unknown)
        return {};
    return key;
}

int Toolbar::buttonCount() const
{
    int n = 0;
    for (const ToolbarButton& b : buttons)
        n += b.separator ? 0 : 1;
    return n;
}

std::vector<int> Toolbar::commands() const
{
    std::vector<int> out;
    for (const ToolbarButton& b : buttons)
        if (!b.separator)
            out.push_back(b.command);
    return out;
}

const DialogControl* DialogTemplate::control(int controlId) const
{
    // Linear search returning the first match; the pointer stays valid only while controls is not
    // modified.
    for (const DialogControl& c : controls)
        if (c.id == controlId)
            return &c;
    return nullptr;
}

// For "Open a file\nOpen" this returns "Open a file"; a string without a newline is returned
// whole.
QString promptPart(const QString& commandString) { return commandString.section(u'\n', 0, 0); }

// Returns the text after the first newline up to the next one, or an empty string when there is no
// newline.
QString tooltipPart(const QString& commandString) { return commandString.section(u'\n', 1, 1); }

// Replaces every member with a freshly constructed object's, which also resets the error, the
// attempt count and the problem list.
void ResourceLibrary::clear() { *this = ResourceLibrary(); }

bool ResourceLibrary::load()
{
    // applicationDirPath() needs the application object, so without one the load fails with an
    // error rather than a guessed folder.
    if (!QCoreApplication::instance()) {
        clear();
        m_error = QStringLiteral("the program's folder is not known before the application object exists");
        return false;
    }
    return load(QCoreApplication::applicationDirPath());
}

bool ResourceLibrary::load(const QString& directory)
{
    clear();
    // An empty folder would mean the current directory: never load from there.
    if (directory.isEmpty()) {
        m_error = QStringLiteral("no folder given for %1").arg(QString::fromLatin1(kFileName));
        return false;
    }
    // Only the program's own folder is searched: a library of that name
    // elsewhere on the search path is never picked up.
    m_libraryPath = QDir(directory).absoluteFilePath(QString::fromLatin1(kFileName));
    bool ok = false;
    // Retries up to kLoadAttempts times; m_attempts keeps the count for callers, and each failed
    // try overwrites m_error, so only the last reason remains.
    while (!ok && m_attempts < kLoadAttempts) {
        ++m_attempts;
        ok = tryLoadLibrary(m_libraryPath);
    }
    return ok;
}

bool ResourceLibrary::tryLoadLibrary(const QString& path)
{
    // Checked first so a missing file yields a clear message instead of QLibrary's own error text.
    if (!QFileInfo(path).isFile()) {
        m_error = QStringLiteral("%1 does not exist").arg(path);
        return false;
    }
    QLibrary library(path);
    if (!library.load()) {
        m_error = library.errorString();
        return false;
    }
    // Both exports must be present; a library with the right file name but without them is
    // unloaded and rejected.
    const auto rootFn = reinterpret_cast<RootFunction>(library.resolve(kRootSymbol));
    const auto formatFn = reinterpret_cast<FormatFunction>(library.resolve(kFormatSymbol));
    if (!rootFn || !formatFn) {
        m_error = QStringLiteral("%1 is not the user-interface resource library").arg(path);
        library.unload();
        return false;
    }
    // The format must match exactly, so older and newer libraries are both refused.
    if (formatFn() != kResourceFormat) {
        m_error =
            QStringLiteral("%1 has resource format %2, expected %3").arg(path).arg(formatFn()).arg(kResourceFormat);
        library.unload();
        return false;
    }
    // The library stays loaded until the process ends: its resource tree is
    // read lazily (pictures) for as long as the program runs.
    const QString root = QString::fromUtf8(rootFn());
    // A tree that cannot be found also unloads the library, leaving no library loaded after a
    // failed attempt.
    if (!loadTree(root)) {
        library.unload();
        return false;
    }
    m_libraryPath = path;
    return true;
}

bool ResourceLibrary::loadTree(const QString& root)
{
    // clear() would wipe the attempt count and library path that load() and tryLoadLibrary()
    // already set, so they are saved and restored around it.
    const int attempts = m_attempts;
    const QString libraryPath = m_libraryPath;
    clear();
    m_attempts = attempts;
    m_libraryPath = libraryPath;
    // Only the root folder must exist; every file inside it is optional and its absence is merely
    // reported by the readers.
    if (root.isEmpty() || !QDir(root).exists()) {
        m_error = QStringLiteral("the resource tree %1 does not exist").arg(root);
        return false;
    }
    m_root = root;
    readTree();
    // Set even when the readers reported problems: a load succeeds once the tree exists, and
    // m_problems lists what was skipped.
    m_loaded = true;
    return true;
}

void ResourceLibrary::problem(const QString& where, const QString& what) { m_problems << where + ": " + what; }

namespace {

// Reads one JSON object file; on failure returns nothing and says why.
std::optional<QJsonObject> readObject(const QString& path, QString* why)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *why = "cannot be read";
        return std::nullopt;
    }
    // Checked before readAll() so an oversized file is never read into memory.
    if (f.size() > kMaxJsonBytes) {
        *why = "is too large";
        return std::nullopt;
    }
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) {
        *why = err.error != QJsonParseError::NoError ? err.errorString() : QStringLiteral("is not an object");
        return std::nullopt;
    }
    return doc.object();
}

}  // namespace

// The readers are independent and each one only adds to its own map and to m_problems, so their
// order does not affect the result.
void ResourceLibrary::readTree()
{
    readStrings();
    readMenus();
    readAccelerators();
    readToolbars();
    readDialogs();
    readCursors();
    readPictureList("icons", "icons", m_iconFiles);
    readPictureList("bitmaps", "bitmaps", m_bitmapFiles);
    // Keyed by the upper-cased file name so html() can look pages up without regard to case.
    for (const QString& f : filesIn(m_root + "/html", {"*.htm", "*.html"}))
        m_htmlFiles[f.toUpper()] = m_root + "/html/" + f;
}

void ResourceLibrary::readStrings()
{
    for (const QString& f : filesIn(m_root + "/strings", {"*.json"})) {
        const QString where = "strings/" + f;
        QString why;
        const auto doc = readObject(m_root + "/" + where, &why);
        if (!doc) {
            problem(where, why);
            continue;
        }
        const QJsonArray list = doc->value("strings").toArray();
        // Allows sixteen times the usual entry cap, 16384 strings per file; a longer list skips
        // the whole file.
        if (list.size() > kMaxEntries * 16) {
            problem(where, "too many strings");
            continue;
        }
        for (const QJsonValue& v : list) {
            const QJsonObject o = v.toObject();
            const auto id = intIn(o.value("id"), 1, kMaxId);
            const QJsonValue text = o.value("text");
            // A non-object entry becomes an empty object and so fails here like any entry without
            // an id or text.
            if (!id || !text.isString() || text.toString().size() > kMaxStringLength) {
                problem(where, "malformed string entry");
                continue;
            }
            // emplace keeps the first definition, including one from an earlier file, and only
            // reports the duplicate.
            if (!m_strings.emplace(*id, text.toString()).second)
                problem(where, QStringLiteral("string %1 is defined twice").arg(*id));
        }
    }
}

namespace {

// Parses the entries of a menu or pop-up; false on the first malformed one.
bool parseMenuItems(const QJsonValue& v, int depth, std::vector<MenuItem>& out, QString* why)
{
    if (!v.isArray() || v.toArray().size() > kMaxEntries) {
        *why = "items must be a list";
        return false;
    }
    // Depth starts at 0 for the top level, so up to nine nested levels pass and the tenth fails.
    if (depth > kMaxMenuDepth) {
        *why = "menus nest too deep";
        return false;
    }
    for (const QJsonValue& e : v.toArray()) {
        const QJsonObject o = e.toObject();
        MenuItem item;
        if (o.value("separator").toBool()) {
            item.separator = true;
        } else {
            // A non-object entry turns into an empty object, has no text and therefore rejects the
            // whole menu.
            if (!o.value("text").isString()) {
                *why = "an item has no text";
                return false;
            }
            item.text = o.value("text").toString();
            item.grayed = o.value("grayed").toBool();
            item.checked = o.value("checked").toBool();
            // An item with "items" is a pop-up and needs no id; one without must have an id from 1
            // to kMaxId.
            if (o.contains("items")) {
                item.popup = true;
                if (!parseMenuItems(o.value("items"), depth + 1, item.items, why))
                    return false;
            } else {
                const auto id = intIn(o.value("id"), 1, kMaxId);
                if (!id) {
                    *why = "item \"" + item.text + "\" has no valid id";
                    return false;
                }
                item.id = *id;
                // A named key that shortcut() cannot turn into one combination rejects the menu,
                // so a typo is reported rather than silently dropping the shortcut.
                if (!item.shortcutText().trimmed().isEmpty() && item.shortcut().isEmpty()) {
                    *why = "item \"" + item.caption() + "\" names a key that is not one";
                    return false;
                }
            }
        }
        out.push_back(std::move(item));
    }
    return true;
}

}  // namespace

// Reads every "<id>.json" of a folder whose "id" matches its name and hands
// it to `parse`, which returns an empty string or what is wrong.
template <class Parse>
static void readNumbered(const QString& root, const QString& folder, QStringList& problems, Parse parse)
{
    // A local copy of ResourceLibrary::problem(), because this static helper has no object to call
    // it on.
    const auto problem = [&problems](const QString& where, const QString& what) { problems << where + ": " + what; };
    for (const QString& f : filesIn(root + "/" + folder, {"*.json"})) {
        const QString where = folder + "/" + f;
        QString why;
        const auto doc = readObject(root + "/" + where, &why);
        if (!doc) {
            problem(where, why);
            continue;
        }
        const auto id = intIn(doc->value("id"), 1, kMaxId);
        // The name must be exactly the decimal id: "12.json" with id 12 passes, but "012.json"
        // does not because QString::number(12) is "12".
        if (!id || QFileInfo(f).completeBaseName() != QString::number(*id)) {
            problem(where, "the id is missing or differs from the file name");
            continue;
        }
        // The parser returns an empty string on success; anything else is recorded against this
        // file.
        why = parse(*id, *doc);
        if (!why.isEmpty())
            problem(where, why);
    }
}

void ResourceLibrary::readMenus()
{
    readNumbered(m_root, "menus", m_problems, [this](int id, const QJsonObject& doc) {
        Menu menu{id, {}};
        QString why;
        if (!parseMenuItems(doc.value("items"), 0, menu.items, &why))
            return why;
        // Only a menu that parsed completely is stored, so a failed file leaves no entry for its
        // id.
        m_menus[id] = std::move(menu);
        return QString();
    });
}

void ResourceLibrary::readAccelerators()
{
    readNumbered(m_root, "accelerators", m_problems, [this](int id, const QJsonObject& doc) {
        AcceleratorTable table{id, {}};
        // An absent "entries" key yields an empty array, so the table is stored with no entries.
        const QJsonArray entries = doc.value("entries").toArray();
        if (entries.size() > kMaxEntries)
            return QStringLiteral("too many entries");
        for (const QJsonValue& v : entries) {
            const QJsonObject o = v.toObject();
            const auto command = intIn(o.value("command"), 1, kMaxId);
            const QKeySequence key = QKeySequence::fromString(o.value("key").toString(), QKeySequence::PortableText);
            // One bad entry rejects the whole table rather than storing it without that key.
            if (!command || key.count() != 1 || key[0].key() == Qt::Key_unknown)
                return "malformed entry \"" + o.value("key").toString() + "\"";
            table.entries.push_back({key, *command});
        }
        m_accelerators[id] = std::move(table);
        return QString();
    });
}

void ResourceLibrary::readToolbars()
{
    readNumbered(m_root, "toolbars", m_problems, [this](int id, const QJsonObject& doc) {
        Toolbar tb;
        tb.id = id;
        // The button size is required; both sides must be whole numbers from 1 to kMaxButtonSide.
        const auto size = pairIn(doc.value("buttonSize"), 1, kMaxButtonSide);
        if (!size)
            return QStringLiteral("buttonSize must be [width, height] from 1 to 256");
        tb.buttonSize = QSize(size->x(), size->y());
        const QJsonArray buttons = doc.value("buttons").toArray();
        if (buttons.size() > kMaxEntries)
            return QStringLiteral("too many buttons");
        for (int i = 0; i < buttons.size(); ++i) {
            const QJsonObject o = buttons[i].toObject();
            ToolbarButton b;
            if (o.value("separator").toBool()) {
                b.separator = true;
            } else {
                const auto command = intIn(o.value("command"), 1, kMaxId);
                if (!command)
                    return QStringLiteral("button %1 has no valid command").arg(i);
                b.command = *command;
                // The image is named by the button's position, separators included: the third
                // entry is "2.png" even when an earlier entry is a separator.
                b.image = QImage(QStringLiteral("%1/toolbars/%2/%3.png").arg(m_root).arg(id).arg(i));
                // A missing or unreadable file gives a null image, whose size cannot equal
                // buttonSize because both sides of it are at least 1.
                if (b.image.size() != tb.buttonSize)
                    return QStringLiteral("the image of button %1 is missing or not %2 x %3")
                        .arg(i)
                        .arg(tb.buttonSize.width())
                        .arg(tb.buttonSize.height());
            }
            tb.buttons.push_back(std::move(b));
        }
        for (const QJsonValue& v : doc.value("controls").toObject().value("slots").toArray()) {
            const QJsonObject o = v.toObject();
            ToolbarSlotControl c;
            // The slot must index an entry of buttons; with no buttons the upper bound is -1, so
            // every slot control fails.
            const auto slot = intIn(o.value("slot"), 0, static_cast<int>(tb.buttons.size()) - 1);
            const auto width = intIn(o.value("width"), 0, 1000);
            const auto top = intIn(o.value("top"), 0, 1000);
            const auto lines = intIn(o.value("heightLines"), 0, 100);
            const auto styles = stringList(o.value("styles"));
            // "width" and "slot" are required, while "top" and "heightLines" may be absent and
            // then default to 0, but fail if present and invalid.
            if (!slot || !width || (o.contains("top") && !top) || (o.contains("heightLines") && !lines) || !styles)
                return QStringLiteral("malformed slot control");
            c.slot = *slot;
            c.width = *width;
            c.top = top.value_or(0);
            c.heightLines = lines.value_or(0);
            c.kind = o.value("kind").toString();
            c.text = o.value("text").toString();
            c.styles = *styles;
            // A slot control with no kind needs no id; with a kind it must name a known control
            // kind and carry an id from 0 to kMaxId.
            if (!c.kind.isEmpty()) {
                const auto cid = intIn(o.value("id"), 0, kMaxId);
                if (!cid || !kControlKinds.contains(c.kind))
                    return QStringLiteral("malformed slot control");
                c.id = *cid;
            }
            tb.slotControls.push_back(std::move(c));
        }
        m_toolbars[id] = std::move(tb);
        return QString();
    });
}

namespace {

QString parseControl(const QJsonObject& o, DialogControl& c)
{
    // -1 is accepted as an id in addition to 0 to kMaxId.
    const auto id = intIn(o.value("id"), -1, kMaxId);
    const QJsonArray r = o.value("rect").toArray();
    const auto styles = stringList(o.value("styles"));
    c.kind = o.value("kind").toString();
    if (!id || !styles || !kControlKinds.contains(c.kind))
        return QStringLiteral("malformed control");
    if (r.size() != 4)
        return QStringLiteral("control %1: rect must be [x, y, width, height]").arg(*id);
    // x and y span the signed 16-bit range -32768 to 32767; width and height must not be negative.
    const auto x = intIn(r[0], -kMaxDialogUnit - 1, kMaxDialogUnit),
               y = intIn(r[1], -kMaxDialogUnit - 1, kMaxDialogUnit);
    const auto w = intIn(r[2], 0, kMaxDialogUnit), h = intIn(r[3], 0, kMaxDialogUnit);
    if (!x || !y || !w || !h)
        return QStringLiteral("control %1: rect out of range").arg(*id);
    if (o.contains("image") && !intIn(o.value("image"), 1, kMaxId))
        return QStringLiteral("control %1: bad image").arg(*id);
    c.id = *id;
    c.rect = QRect(*x, *y, *w, *h);
    c.text = o.value("text").toString();
    c.styles = *styles;
    // An absent image becomes 0 via toInt(); a present one was checked above to lie from 1 to
    // kMaxId.
    c.image = o.value("image").toInt();
    // Checked after the fields are filled, but the caller discards the control when a reason is
    // returned.
    if (c.text.size() > kMaxStringLength)
        return QStringLiteral("control %1: text too long").arg(*id);
    return QString();
}

}  // namespace

void ResourceLibrary::readDialogs()
{
    readNumbered(m_root, "dialogs", m_problems, [this](int id, const QJsonObject& doc) {
        DialogTemplate t;
        t.id = id;
        // Both sides of the dialog size may be 0; the font needs a name and a point size from 1 to
        // 72, while the caption is optional.
        const auto size = pairIn(doc.value("size"), 0, kMaxDialogUnit);
        const QJsonObject font = doc.value("font").toObject();
        const auto pointSize = intIn(font.value("size"), 1, 72);
        const auto styles = stringList(doc.value("styles"));
        if (!size || !pointSize || !font.value("name").isString() || !styles)
            return QStringLiteral("size, font or styles malformed");
        t.size = QSize(size->x(), size->y());
        t.caption = doc.value("caption").toString();
        t.fontName = font.value("name").toString();
        t.fontPointSize = *pointSize;
        t.styles = *styles;
        const QJsonArray controls = doc.value("controls").toArray();
        if (controls.size() > kMaxEntries)
            return QStringLiteral("too many controls");
        for (const QJsonValue& v : controls) {
            DialogControl c;
            const QString why = parseControl(v.toObject(), c);
            // The first malformed control rejects the whole dialog.
            if (!why.isEmpty())
                return why;
            t.controls.push_back(std::move(c));
        }
        m_dialogs[id] = std::move(t);
        return QString();
    });
}

void ResourceLibrary::readPictureList(const QString& name, const char* listKey, std::map<int, QString>& files)
{
    const QString where = name + ".json";
    QString why;
    const auto doc = readObject(m_root + "/" + where, &why);
    if (!doc) {
        problem(where, why);
        return;
    }
    for (const QJsonValue& v : doc->value(listKey).toArray()) {
        const QJsonObject o = v.toObject();
        const auto id = intIn(o.value("id"), 1, kMaxId);
        // An entry with no valid id is reported as entry 0, since value_or(0) stands in for it in
        // both the path and the message.
        const QString file = QStringLiteral("%1/%2/%3.png").arg(m_root, name).arg(id.value_or(0));
        if (!id || !QFileInfo::exists(file)) {
            problem(where, QStringLiteral("entry %1 has no picture").arg(id.value_or(0)));
            continue;
        }
        // On a duplicate the first file is kept and the repeat is reported.
        if (!files.emplace(*id, file).second)
            problem(where, QStringLiteral("%1 is listed twice").arg(*id));
        // Cursors also need a hot spot with both coordinates from 0 to kMaxButtonSide; without one
        // the cursor entry is removed again.
        if (name == "cursors") {
            const auto hot = pairIn(o.value("hotspot"), 0, kMaxButtonSide);
            if (!hot) {
                problem(where, QStringLiteral("cursor %1 has no valid hot spot").arg(*id));
                files.erase(*id);
                continue;
            }
            m_cursorHotSpots[*id] = *hot;
        }
    }
}

void ResourceLibrary::readCursors() { readPictureList("cursors", "cursors", m_cursorFiles); }

QString ResourceLibrary::string(int id) const
{
    const auto it = m_strings.find(id);
    // An unknown id gives an empty string, not an error.
    return it == m_strings.end() ? QString() : it->second;
}

template <class Map>
static const typename Map::mapped_type* findIn(const Map& map, int id)
{
    const auto it = map.find(id);
    // The returned pointer points into the map and stays valid until the library is cleared or
    // reloaded.
    return it == map.end() ? nullptr : &it->second;
}

const Menu* ResourceLibrary::menu(int id) const { return findIn(m_menus, id); }
const AcceleratorTable* ResourceLibrary::accelerators(int id) const { return findIn(m_accelerators, id); }
const Toolbar* ResourceLibrary::toolbar(int id) const { return findIn(m_toolbars, id); }
const DialogTemplate* ResourceLibrary::dialogTemplate(int id) const { return findIn(m_dialogs, id); }

CursorImage ResourceLibrary::cursorImage(int id) const
{
    const QString* file = findIn(m_cursorFiles, id);
    if (!file)
        return {};
    // The picture is read from disk on each call rather than kept in memory.
    CursorImage c{QImage(*file), m_cursorHotSpots.at(id)};
    // A hot spot outside the image falls back to its centre: a 32 x 32 image with hot spot (40, 5)
    // gets (15, 15).
    if (!c.image.isNull() && !c.image.rect().contains(c.hotSpot))
        c.hotSpot = c.image.rect().center();
    return c;
}

QImage ResourceLibrary::iconImage(int id) const
{
    const QString* file = findIn(m_iconFiles, id);
    return file ? QImage(*file) : QImage();
}

QImage ResourceLibrary::bitmap(int id) const
{
    const QString* file = findIn(m_bitmapFiles, id);
    return file ? QImage(*file) : QImage();
}

QCursor ResourceLibrary::cursor(int id) const
{
    const CursorImage c = cursorImage(id);
    if (c.isNull())
        return QCursor(Qt::ArrowCursor);
    return QCursor(QPixmap::fromImage(c.image), c.hotSpot.x(), c.hotSpot.y());
}

QIcon ResourceLibrary::icon(int id) const
{
    const QImage img = iconImage(id);
    return img.isNull() ? QIcon() : QIcon(QPixmap::fromImage(img));
}

QString ResourceLibrary::html(const QString& name) const
{
    // Upper-casing the name makes keyHelpPage()'s "Key.htm" match a file named "key.htm" as well.
    const auto it = m_htmlFiles.find(name.toUpper());
    if (it == m_htmlFiles.end())
        return {};
    QFile f(it->second);
    // The same size cap as the JSON files applies; an unreadable or oversized page yields an empty
    // string.
    if (!f.open(QIODevice::ReadOnly) || f.size() > kMaxJsonBytes)
        return {};
    return QString::fromUtf8(f.readAll());
}

QString ResourceLibrary::keyHelpPage() const { return html(QStringLiteral("Key.htm")); }

template <class Map>
static QList<int> keysOf(const Map& map)
{
    QList<int> out;
    // std::map iterates in key order, so every id list comes out in ascending order.
    for (const auto& [k, v] : map)
        out << k;
    return out;
}

QList<int> ResourceLibrary::stringIds() const { return keysOf(m_strings); }
QList<int> ResourceLibrary::menuIds() const { return keysOf(m_menus); }
QList<int> ResourceLibrary::acceleratorIds() const { return keysOf(m_accelerators); }
QList<int> ResourceLibrary::toolbarIds() const { return keysOf(m_toolbars); }
QList<int> ResourceLibrary::dialogIds() const { return keysOf(m_dialogs); }
QList<int> ResourceLibrary::cursorIds() const { return keysOf(m_cursorFiles); }
QList<int> ResourceLibrary::iconIds() const { return keysOf(m_iconFiles); }
QList<int> ResourceLibrary::bitmapIds() const { return keysOf(m_bitmapFiles); }

QStringList ResourceLibrary::htmlNames() const
{
    QStringList out;
    for (const auto& [k, v] : m_htmlFiles)
        out << QFileInfo(v).fileName();
    return out;
}

ResourceLibrary& resources()
{
    // Constructed on first call; the library is not loaded here, so load() must be called before
    // lookups return anything.
    static ResourceLibrary library;
    return library;
}

}  // namespace lumavo::res
