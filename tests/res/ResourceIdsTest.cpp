// Every id the program names in res/ResourceIds.h exists in the built
// resource library, and every command the menus, toolbars and accelerator
// tables use has a name there.

#include "TestResources.h"

#include "res/ResourceIds.h"

#include <QPointF>

#include <set>

using namespace lumavo::res;

namespace {

template <size_t N, class Exists>
void expectAll(const ids::NamedId (&list)[N], const char* kind, Exists exists) {
    for (const ids::NamedId& named : list)
        EXPECT_TRUE(exists(named.id)) << kind << " " << named.name << " (" << named.id << ") is missing";
}

std::set<int> commandsInResources(const ResourceLibrary& lib) {
    std::set<int> out;
    std::function<void(const std::vector<MenuItem>&)> walk = [&](const std::vector<MenuItem>& items) {
        for (const MenuItem& item : items) {
            if (item.id) out.insert(item.id);
            walk(item.items);
        }
    };
    for (int id : lib.menuIds()) walk(lib.menu(id)->items);
    for (int id : lib.toolbarIds())
        for (int c : lib.toolbar(id)->commands()) out.insert(c);
    for (int id : lib.acceleratorIds())
        for (const Accelerator& a : lib.accelerators(id)->entries) out.insert(a.command);
    return out;
}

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
    double sx = 0, sy = 0, n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = img.pixel(x, y);
            if (qAlpha(p) < 128 || qGray(p) > 200) continue;
            sx += x;
            sy += y;
            n += 1;
        }
    if (n == 0) return {};
    return {sx / n - (img.width() - 1) / 2.0, sy / n - (img.height() - 1) / 2.0};
}

}  // namespace

TEST(ResourceIds, LibraryLoadsCleanly) {
    EXPECT_TRUE(builtLibrary().isLoaded());
    EXPECT_TRUE(builtLibrary().problems().isEmpty()) << builtLibrary().problems().join('\n').toStdString();
}

TEST(ResourceIds, EveryNamedIdExists) {
    const ResourceLibrary& lib = builtLibrary();
    const std::set<int> commands = commandsInResources(lib);
    const std::set<int> controls = controlsInResources(lib);
    expectAll(ids::cmd::all, "command", [&](int id) { return commands.count(id) != 0; });
    expectAll(ids::str::all, "string", [&](int id) { return lib.hasString(id); });
    expectAll(ids::menu::all, "menu", [&](int id) { return lib.menu(id) != nullptr; });
    expectAll(ids::acc::all, "accelerator table", [&](int id) { return lib.accelerators(id) != nullptr; });
    expectAll(ids::tb::all, "toolbar", [&](int id) { return lib.toolbar(id) != nullptr; });
    expectAll(ids::dlg::all, "dialog template", [&](int id) { return lib.dialogTemplate(id) != nullptr; });
    expectAll(ids::cur::all, "cursor", [&](int id) { return !lib.cursorImage(id).isNull(); });
    expectAll(ids::icon::all, "icon", [&](int id) { return !lib.iconImage(id).isNull(); });
    expectAll(ids::bmp::all, "bitmap", [&](int id) { return !lib.bitmap(id).isNull(); });
    expectAll(ids::ctl::all, "control", [&](int id) { return controls.count(id) != 0; });
    EXPECT_FALSE(lib.html(ids::kKeyHelpPage).isEmpty());
}

TEST(ResourceIds, EveryCommandOfTheResourcesIsNamed) {
    std::set<int> named;
    for (const ids::NamedId& n : ids::cmd::all) named.insert(n.id);
    for (int command : commandsInResources(builtLibrary()))
        EXPECT_TRUE(named.count(command)) << "command " << command << " has no name in ResourceIds.h";
}

TEST(ResourceIds, NamesAreUniqueWithinEachKind) {
    auto check = [](const auto& list, const char* kind) {
        std::set<int> seen;
        for (const ids::NamedId& n : list) EXPECT_TRUE(seen.insert(n.id).second) << kind << " " << n.id << " twice";
    };
    check(ids::cmd::all, "command");
    check(ids::str::all, "string");
    check(ids::cur::all, "cursor");
    check(ids::icon::all, "icon");
}

TEST(ResourceIds, CursorsHaveHotSpotsInsideAndPointTheirWay) {
    const ResourceLibrary& lib = builtLibrary();
    for (const ids::NamedId& n : ids::cur::all) {
        const CursorImage c = lib.cursorImage(n.id);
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
    for (const auto& [id, dir] : edges) {
        const QPointF ink = inkOffset(lib.cursorImage(id).image);
        EXPECT_GT(ink.x() * dir.x() + ink.y() * dir.y(), 0.5) << "cursor " << id << " points elsewhere";
        EXPECT_LT(std::abs(ink.x() * dir.y() - ink.y() * dir.x()), 0.5) << "cursor " << id << " is askew";
    }
    // The select cursor's hot spot is its arrow's tip, at the top left.
    EXPECT_LT(lib.cursorImage(ids::cur::Select).hotSpot.x(), 8);
}

TEST(ResourceIds, IconsShowWhatTheyStandFor) {
    const ResourceLibrary& lib = builtLibrary();
    for (const ids::NamedId& n : ids::icon::all) EXPECT_EQ(lib.iconImage(n.id).size(), QSize(32, 32)) << n.name;
    // Move Panel arrows: 161 left, 162 right, 163 up, 164 down, then the corners.
    const std::pair<int, QPointF> arrows[] = {
        {ids::icon::MoveLeft, {-1, 0}},        {ids::icon::MoveRight, {1, 0}},       {ids::icon::MoveUp, {0, -1}},
        {ids::icon::MoveDown, {0, 1}},         {ids::icon::MoveTopRight, {1, -1}},   {ids::icon::MoveBottomRight, {1, 1}},
        {ids::icon::MoveBottomLeft, {-1, 1}},  {ids::icon::MoveTopLeft, {-1, -1}},
    };
    for (const auto& [id, dir] : arrows) {
        const QPointF ink = inkOffset(lib.iconImage(id));
        EXPECT_GT(ink.x() * dir.x() + ink.y() * dir.y(), 0.5) << "icon " << id;
    }
    // Cell classes A to E each have their own colour; A red, B green, C blue.
    const QRgb a = lib.iconImage(ids::icon::CellClassA).pixel(16, 5);
    const QRgb b = lib.iconImage(ids::icon::CellClassB).pixel(16, 5);
    const QRgb c = lib.iconImage(ids::icon::CellClassC).pixel(16, 5);
    EXPECT_TRUE(qRed(a) > qGreen(a) && qRed(a) > qBlue(a));
    EXPECT_TRUE(qGreen(b) > qRed(b) && qGreen(b) > qBlue(b));
    EXPECT_TRUE(qBlue(c) > qRed(c) && qBlue(c) > qGreen(c));
    std::set<QRgb> colours;
    for (int id : {ids::icon::CellClassA, ids::icon::CellClassB, ids::icon::CellClassC, ids::icon::CellClassD,
                   ids::icon::CellClassE})
        colours.insert(lib.iconImage(id).pixel(16, 5));
    EXPECT_EQ(colours.size(), 5u);
}

TEST(ResourceIds, GuiHelpersBuildCursorsAndIcons) {
    const ResourceLibrary& lib = builtLibrary();
    const QCursor pan = lib.cursor(ids::cur::Pan);
    EXPECT_EQ(pan.shape(), Qt::BitmapCursor);
    EXPECT_EQ(pan.hotSpot(), lib.cursorImage(ids::cur::Pan).hotSpot);
    EXPECT_EQ(lib.cursor(9999).shape(), Qt::ArrowCursor);
    EXPECT_FALSE(lib.icon(ids::icon::HistoryPlay).isNull());
    EXPECT_TRUE(lib.icon(9999).isNull());
}
