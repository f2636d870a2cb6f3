// Every id the program names in res/ResourceIds.h exists in the built
// resource library, and every command the menus, toolbars and accelerator
// tables use has a name there.

#include "TestResources.h"

#include "res/ResourceIds.h"

#include <QPointF>

#include <functional>
#include <map>
#include <set>

using namespace lumavo::res;

namespace {

// Runs one gtest expectation for each entry of a NamedId array, asking the given predicate whether
// that id is present. N is deduced from the array, so the list's length is never passed in. Each
// failure prints the kind, the symbolic name and the number.
template <size_t N, class Exists>
void expectAll(const ids::NamedId (&list)[N], const char* kind, Exists exists) {
    for (const ids::NamedId& named : list)
        EXPECT_TRUE(exists(named.id)) << kind << " " << named.name << " (" << named.id << ") is missing";
}

// Collects every command id the library's resources use: menu item ids at any depth, each
// toolbar's commands and the command of each accelerator entry. The set drops duplicates, so a
// command used in a menu and on a toolbar counts once.
std::set<int> commandsInResources(const ResourceLibrary& lib) {
    std::set<int> out;
    // std::function is needed because the lambda calls itself for nested items, and a lambda
    // declared with auto cannot name itself inside its own body.
    std::function<void(const std::vector<MenuItem>&)> walk = [&](const std::vector<MenuItem>& items) {
        for (const MenuItem& item : items) {
            // Items whose id is 0 are skipped, so 0 never counts as a command. Separators carry id
            // 0 in the menu tables.
            if (item.id) out.insert(item.id);
            // Recursion runs for every item; a leaf's empty items vector ends it at once.
            walk(item.items);
        }
    };
    // menu(id) is dereferenced without a null check, so this assumes every id that menuIds()
    // returns has a menu.
    for (int id : lib.menuIds()) walk(lib.menu(id)->items);
    for (int id : lib.toolbarIds())
        for (int c : lib.toolbar(id)->commands()) out.insert(c);
    for (int id : lib.acceleratorIds())
        for (const Accelerator& a : lib.accelerators(id)->entries) out.insert(a.command);
    return out;
}

// Gathers the ids that can satisfy the ids::ctl names: every control of every dialog template,
// plus the toolbar slot controls that have a kind. Slots with an empty kind, such as the gap slots
// with id 0 in the zoom slider test, are left out so that their 0 is not counted.
std::set<int> controlsInResources(const ResourceLibrary& lib) {
    std::set<int> out;
    for (int id : lib.dialogIds())
        for (const DialogControl& c : lib.dialogTemplate(id)->controls) out.insert(c.id);
    for (int id : lib.toolbarIds())
        for (const ToolbarSlotControl& c : lib.toolbar(id)->slotControls)
            if (!c.kind.isEmpty()) out.insert(c.id);
    return out;
}

// Centre of the dark, opaque pixels relative to the image centre.
QPointF inkOffset(const QImage& img) {
    // The counters are doubles, so the coordinate sums divide without integer truncation; n counts
    // the pixels that are taken.
    double sx = 0, sy = 0, n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = img.pixel(x, y);
            // A pixel counts as ink only when it is at least half opaque (alpha 128 or more) and
            // dark (gray level 200 or less). Transparent or light pixels are skipped.
            if (qAlpha(p) < 128 || qGray(p) > 200) continue;
            sx += x;
            sy += y;
            n += 1;
        }
    // With no ink the result is (0,0), which fails the direction checks below instead of dividing
    // by zero.
    if (n == 0) return {};
    // Subtracts the geometric centre, (size−1)/2, so symmetric ink gives 0. For example, on a
    // 32×32 image with ink only in column 0, x is 0 − 15.5 = −15.5, which points left.
    return {sx / n - (img.width() - 1) / 2.0, sy / n - (img.height() - 1) / 2.0};
}

}  // namespace

// builtLibrary() comes from TestResources.h. It must report loaded and list no problems; if there
// are problems, each one is printed on its own line.
TEST(ResourceIds, LibraryLoadsCleanly) {
    EXPECT_TRUE(builtLibrary().isLoaded());
    EXPECT_TRUE(builtLibrary().problems().isEmpty()) << builtLibrary().problems().join('\n').toStdString();
}

// Checks every symbolic id in ResourceIds.h against the library, one kind at a time. Commands and
// controls have no direct lookup, so they are checked against the sets gathered from the menus,
// toolbars, accelerators and dialogs.
TEST(ResourceIds, EveryNamedIdExists) {
    const ResourceLibrary& lib = builtLibrary();
    // Both sets are built once, before the checks, so each per-id check is a set lookup and not a
    // rescan of the resources.
    const std::set<int> commands = commandsInResources(lib);
    const std::set<int> controls = controlsInResources(lib);
    expectAll(ids::cmd::all, "command", [&](int id) { return commands.count(id) != 0; });
    expectAll(ids::str::all, "string", [&](int id) { return lib.hasString(id); });
    expectAll(ids::menu::all, "menu", [&](int id) { return lib.menu(id) != nullptr; });
    expectAll(ids::acc::all, "accelerator table", [&](int id) { return lib.accelerators(id) != nullptr; });
    expectAll(ids::tb::all, "toolbar", [&](int id) { return lib.toolbar(id) != nullptr; });
    expectAll(ids::dlg::all, "dialog template", [&](int id) { return lib.dialogTemplate(id) != nullptr; });
    // Cursors, icons and bitmaps count as present when the lookup returns a non-null image.
    expectAll(ids::cur::all, "cursor", [&](int id) { return !lib.cursorImage(id).isNull(); });
    expectAll(ids::icon::all, "icon", [&](int id) { return !lib.iconImage(id).isNull(); });
    expectAll(ids::bmp::all, "bitmap", [&](int id) { return !lib.bitmap(id).isNull(); });
    expectAll(ids::ctl::all, "control", [&](int id) { return controls.count(id) != 0; });
    // The page named by ids::kKeyHelpPage must also have some content.
    EXPECT_FALSE(lib.html(ids::kKeyHelpPage).isEmpty());
}

namespace {

// Every string, menu, toolbar and accelerator table that the design names
// by its number, with the exact text it gives for a string (null: a string
// whose wording is the library's own).
enum class Kind { String, Menu, Toolbar, Accelerators };
// One row of kQuotedIds: the kind of resource, its number and, for strings, either the exact
// expected text or nullptr, which asks only for text that is not blank.
struct QuotedId {
    Kind kind;
    int id;
    const char* text;
};
// The ids are literal numbers, so the library is held to these exact numbers regardless of
// ResourceIds.h. Texts are compared exactly after UTF-8 decoding, so leading, trailing and inner
// spaces all count.
const QuotedId kQuotedIds[] = {
    {Kind::Menu, 128, nullptr},
    {Kind::Menu, 129, nullptr},
    {Kind::Toolbar, 128, nullptr},
    {Kind::Toolbar, 138, nullptr},
    {Kind::Toolbar, 142, nullptr},
    {Kind::Accelerators, 128, nullptr},
    // The document template and the status panes' width templates.
    {Kind::String, 129, "\nPexa\nPexa\n\n\nFarrow.Document\nPexa Document"},
    {Kind::String, 59143, "x:0000000000pulse;    y:0000000000pulse"},
    {Kind::String, 59144, "ROI: W=0000000000pixels; H=0000000000pixels; Size=0000000000MByte"},
    // Messages and dialog texts.
    {Kind::String, 61452, "Error to Open Configure File"},
    {Kind::String, 61453, "ERROR: File Data Error"},
    {Kind::String, 61454, nullptr},
    {Kind::String, 61455, "Failed to Save File"},
    {Kind::String, 61461, "Save Image..."},
    {Kind::String, 61462, "Draw Circle Mark"},
    {Kind::String, 61463, "Draw Rectrangle Mark "},
    {Kind::String, 61464, "Draw Ellipse Mark "},
    {Kind::String, 61465, "Draw Line Tips "},
    {Kind::String, 61466, "Open File Dialog"},
    {Kind::String, 61467, "Please Select the Directory to Save the Result"},
    {Kind::String, 61470, "Divided Image:"},
    {Kind::String, 61471, "Do you want to delete all the jpeg files in the directory?"},
    {Kind::String, 61487, "Information"},
    {Kind::String, 61490, "The ROI size is too large, please draw a smaller one"},
    {Kind::String, 61492, "Name"},
    // Prompts and tooltips of commands.
    {Kind::String, 32810, "Delete ROI \n Delete ROI"},
    {Kind::String, 32811, "Zoom View to Fit On Screen \n Fit On Screen"},
    {Kind::String, 57601, "Open an existing document\nOpen Local Image"},
    {Kind::String, 32849, "Open Remote Image\nOpen Remote Image"},
    {Kind::String, 32814, "Extract Region \n Extract Region"},
    {Kind::String, 32797, "Snapshot \n Snapshot"},
    {Kind::String, 32803, "Show or hide the Magnifier \nToggle Magnifier"},
    {Kind::String, 32802, "Show or hide the Navigation \nToggle Navigation"},
    {Kind::String, 32838, "Show or hide move panel \nToggle Panel"},
    {Kind::String, 32852, "Show or hide comment \nToggle comment"},
    {Kind::String, 32856, "Show or hide full screen\nToggle Full Screen"},
    {Kind::String, 32858, "Previous Mark \n previous mark"},
    {Kind::String, 32859, "Next Mark \n next mark"},
    {Kind::String, 32832, "Previous View\n previous view"},
    {Kind::String, 32833, "Next View \n Next View"},
    {Kind::String, 32885, "See the upper level image\n Upper level"},
    {Kind::String, 32886, "See the lower level image\n Lower level"},
    {Kind::String, 32822, "Draw ROI Region \nDraw ROI Region"},
    {Kind::String, 32815, "Draw Mark\n Draw Mark"},
    {Kind::String, 32894, "Add anormaly mark\nAdd anormaly mark"},
    {Kind::String, 32808, "Select roi, mark or scope rect\n Select tool"},
    {Kind::String, 32809, "Pan Navigation \n Pan Navigation"},
    {Kind::String, 32840, "Zoom Navigation, Press \"Shift\" to zoom out image\n Zoom Navigation"},
    {Kind::String, 32872, "Show ROI rolling\nShow ROI rolling"},
    {Kind::String, 32876, "Record Operation\nRecord Operation"},
    {Kind::String, 32866, "Choose cross mark\nChoose cross mark"},
    {Kind::String, 32869, "Compare Mode\nCompare Mode"},
    {Kind::String, 32882, "Cell Mark\nCell Mark"},
    {Kind::String, 32881, "Measure\nMeasure"},
    {Kind::String, 32883, "Image Setting \nImage Setting"},
    {Kind::String, 32798, "Help\nHelp"},
    {Kind::String, 57664, "Display program information, version number and copyright\nAbout Lumavo"},
    {Kind::String, 32870, "Flip the current image\nFlip"},
    {Kind::String, 32871, "Upside down the current image\nUpside down"},
    {Kind::String, 32877, "show history list\nshow history list"},
    {Kind::String, 32880, "Show/Hide Cell Mark/nShow/Hide Cell Mark"},
    {Kind::String, 32884, "See the Cell Mark List\n Cell Mark List"},
};

}  // namespace

// Walks kQuotedIds and dispatches on the kind; menus, toolbars and accelerator tables only need to
// exist.
TEST(ResourceIds, EveryIdTheDesignQuotesIsThereWithItsText) {
    const ResourceLibrary& lib = builtLibrary();
    for (const QuotedId& q : kQuotedIds) {
        switch (q.kind) {
        case Kind::Menu: EXPECT_NE(lib.menu(q.id), nullptr) << "menu " << q.id; break;
        case Kind::Toolbar: EXPECT_NE(lib.toolbar(q.id), nullptr) << "toolbar " << q.id; break;
        case Kind::Accelerators: EXPECT_NE(lib.accelerators(q.id), nullptr) << "accelerators " << q.id; break;
        case Kind::String:
            // ASSERT stops the whole test at the first missing string, so the rows after it go
            // unchecked in that run.
            ASSERT_TRUE(lib.hasString(q.id)) << "string " << q.id;
            // A row with nullptr text accepts any wording, as long as it is not only whitespace.
            if (q.text)
                EXPECT_EQ(lib.string(q.id), QString::fromUtf8(q.text)) << "string " << q.id;
            else
                EXPECT_FALSE(lib.string(q.id).trimmed().isEmpty()) << "string " << q.id;
            break;
        }
    }
    // "Failed to Load Dll" is the program's own, never the library's.
    EXPECT_FALSE(lib.hasString(ids::program::FailedToLoadDll));
}

// Maps each key's portable text to the command it triggers. The map is filled from the accelerator
// tables first, then from the menu shortcut texts, and the test fails when one key is claimed by
// two different commands.
TEST(ResourceIds, EveryMenuKeyNamesOneKeyAndNoKeyTwoCommands) {
    const ResourceLibrary& lib = builtLibrary();
    std::map<QString, int> commandOfKey;
    // claim normalises a key through PortableText, so a menu's "Ctrl+O" and a table's
    // Qt::CTRL|Qt::Key_O meet under one map key. A repeat claim for the same command passes.
    const auto claim = [&](const QKeySequence& key, int command, const QString& where) {
        const QString name = key.toString(QKeySequence::PortableText);
        // emplace keeps the existing entry when the key is already present; added is then false,
        // and it->second holds the first claimant to compare against.
        const auto [it, added] = commandOfKey.emplace(name, command);
        EXPECT_TRUE(added || it->second == command) << name.toStdString() << " of " << where.toStdString();
    };
    for (int id : lib.acceleratorIds())
        for (const Accelerator& a : lib.accelerators(id)->entries) claim(a.key, a.command, "accelerators");
    std::function<void(const std::vector<MenuItem>&)> walk = [&](const std::vector<MenuItem>& items) {
        for (const MenuItem& item : items) {
            // Children are walked before the item itself; an item with no shortcut text, such as a
            // pop-up header, goes no further than the continue.
            walk(item.items);
            if (item.shortcutText().isEmpty()) continue;
            // A shortcut text must parse to exactly one key combination; a multi-chord or
            // unparseable text fails here.
            EXPECT_EQ(item.shortcut().count(), 1) << item.text.toStdString();
            claim(item.shortcut(), item.id, item.text);
        }
    };
    for (int id : lib.menuIds()) walk(lib.menu(id)->items);
    // The texts the menus show parse as the keys they name.
    EXPECT_EQ(commandOfKey[QStringLiteral("PgUp")], ids::cmd::ViewPreviousView);
    EXPECT_EQ(commandOfKey[QStringLiteral("PgDown")], ids::cmd::ViewNextView);
    EXPECT_EQ(commandOfKey[QStringLiteral("Space")], ids::cmd::KeyHelp);
    EXPECT_EQ(commandOfKey[QStringLiteral("Del")], ids::cmd::ToolsDeleteMark);
    EXPECT_EQ(commandOfKey[QStringLiteral("Ctrl+W")], ids::cmd::ToolsPanning);
}

// The reverse direction of EveryNamedIdExists for commands: each command the resources use must
// appear in ids::cmd::all.
TEST(ResourceIds, EveryCommandOfTheResourcesIsNamed) {
    std::set<int> named;
    for (const ids::NamedId& n : ids::cmd::all) named.insert(n.id);
    for (int command : commandsInResources(builtLibrary()))
        EXPECT_TRUE(named.count(command)) << "command " << command << " has no name in ResourceIds.h";
}

// Only commands, strings, cursors and icons are checked for repeated ids; insert(...).second is
// false when the id is already in the set.
TEST(ResourceIds, NamesAreUniqueWithinEachKind) {
    // The generic lambda parameter lets one check accept arrays of different lengths.
    auto check = [](const auto& list, const char* kind) {
        std::set<int> seen;
        for (const ids::NamedId& n : list) EXPECT_TRUE(seen.insert(n.id).second) << kind << " " << n.id << " twice";
    };
    check(ids::cmd::all, "command");
    check(ids::str::all, "string");
    check(ids::cur::all, "cursor");
    check(ids::icon::all, "icon");
}

// Each named cursor must be 32×32 and have its hot spot inside the image rectangle.
TEST(ResourceIds, CursorsHaveHotSpotsInsideAndPointTheirWay) {
    const ResourceLibrary& lib = builtLibrary();
    for (const ids::NamedId& n : ids::cur::all) {
        const CursorImage c = lib.cursorImage(n.id);
        // ASSERT ends the test on a null cursor, so the size and hot-spot checks never run on an
        // empty image.
        ASSERT_FALSE(c.isNull()) << n.name;
        EXPECT_EQ(c.image.size(), QSize(32, 32)) << n.name;
        EXPECT_TRUE(c.image.rect().contains(c.hotSpot)) << n.name;
    }
    // The edge-scroll cursors point to their edge.
    const std::pair<int, QPointF> edges[] = {
        {ids::cur::EdgeLeft, {-1, 0}},      {ids::cur::EdgeTopLeft, {-1, -1}},    {ids::cur::EdgeTop, {0, -1}},
        {ids::cur::EdgeTopRight, {1, -1}},  {ids::cur::EdgeRight, {1, 0}},        {ids::cur::EdgeBottomRight, {1, 1}},
        {ids::cur::EdgeBottom, {0, 1}},     {ids::cur::EdgeBottomLeft, {-1, 1}},
    };
    // For each edge cursor, the ink offset's projection on the expected direction (dot product)
    // must exceed 0.5, and its sideways part (cross product) must stay under 0.5. A diagonal
    // direction has length √2, so both values are scaled by √2 against the same limits. For
    // example, ink at (4,0) for EdgeRight gives dot 4 and cross 0, which passes.
    for (const auto& [id, dir] : edges) {
        const QPointF ink = inkOffset(lib.cursorImage(id).image);
        EXPECT_GT(ink.x() * dir.x() + ink.y() * dir.y(), 0.5) << "cursor " << id << " points elsewhere";
        EXPECT_LT(std::abs(ink.x() * dir.y() - ink.y() * dir.x()), 0.5) << "cursor " << id << " is askew";
    }
    // The select cursor's hot spot is its arrow's tip, at the top left.
    EXPECT_LT(lib.cursorImage(ids::cur::Select).hotSpot.x(), 8);
}

// Every named icon must be 32×32 before the shape and colour checks run.
TEST(ResourceIds, IconsShowWhatTheyStandFor) {
    const ResourceLibrary& lib = builtLibrary();
    for (const ids::NamedId& n : ids::icon::all) EXPECT_EQ(lib.iconImage(n.id).size(), QSize(32, 32)) << n.name;
    // Move Panel arrows: 161 left, 162 right, 163 up, 164 down, then the corners.
    const std::pair<int, QPointF> arrows[] = {
        {ids::icon::MoveLeft, {-1, 0}},        {ids::icon::MoveRight, {1, 0}},       {ids::icon::MoveUp, {0, -1}},
        {ids::icon::MoveDown, {0, 1}},         {ids::icon::MoveTopRight, {1, -1}},   {ids::icon::MoveBottomRight, {1, 1}},
        {ids::icon::MoveBottomLeft, {-1, 1}},  {ids::icon::MoveTopLeft, {-1, -1}},
    };
    // Only the projection is checked here, so an arrow may lean sideways as long as its ink sits
    // more than half a unit toward its direction.
    for (const auto& [id, dir] : arrows) {
        const QPointF ink = inkOffset(lib.iconImage(id));
        EXPECT_GT(ink.x() * dir.x() + ink.y() * dir.y(), 0.5) << "icon " << id;
    }
    // Cell classes A to E each have their own colour; A red, B green, C blue.
    const QRgb a = lib.iconImage(ids::icon::CellClassA).pixel(16, 5);
    const QRgb b = lib.iconImage(ids::icon::CellClassB).pixel(16, 5);
    const QRgb c = lib.iconImage(ids::icon::CellClassC).pixel(16, 5);
    // The pixel at (16,5) of class icons A, B and C must have its named channel strictly larger
    // than the other two.
    EXPECT_TRUE(qRed(a) > qGreen(a) && qRed(a) > qBlue(a));
    EXPECT_TRUE(qGreen(b) > qRed(b) && qGreen(b) > qBlue(b));
    EXPECT_TRUE(qBlue(c) > qRed(c) && qBlue(c) > qGreen(c));
    // The set of sampled pixels must hold five values, so no two of the five class icons share the
    // same ARGB value at (16,5). Alpha is part of the compared value.
    std::set<QRgb> colours;
    for (int id : {ids::icon::CellClassA, ids::icon::CellClassB, ids::icon::CellClassC, ids::icon::CellClassD,
                   ids::icon::CellClassE})
        colours.insert(lib.iconImage(id).pixel(16, 5));
    EXPECT_EQ(colours.size(), 5u);
}

// cursor() and icon() build Qt objects from the image data; an existing cursor becomes a bitmap
// cursor with the same hot spot as its image.
TEST(ResourceIds, GuiHelpersBuildCursorsAndIcons) {
    const ResourceLibrary& lib = builtLibrary();
    const QCursor pan = lib.cursor(ids::cur::Pan);
    EXPECT_EQ(pan.shape(), Qt::BitmapCursor);
    EXPECT_EQ(pan.hotSpot(), lib.cursorImage(ids::cur::Pan).hotSpot);
    // 9999 serves as an unknown id: cursor() falls back to the standard arrow shape, and icon()
    // returns a null icon.
    EXPECT_EQ(lib.cursor(9999).shape(), Qt::ArrowCursor);
    EXPECT_FALSE(lib.icon(ids::icon::HistoryPlay).isNull());
    EXPECT_TRUE(lib.icon(9999).isNull());
}
