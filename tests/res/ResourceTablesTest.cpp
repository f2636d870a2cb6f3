// Table tests of the resource data: menus, accelerators, toolbars, strings,
// dialog templates and the key-help page, each against the texts and
// numbers the program was designed with.

#include "TestResources.h"

#include "res/ResourceIds.h"

#include <QRegularExpression>

#include <vector>

using namespace lumavo::res;

namespace {

// One expected menu row: the pop-up title, the item text with an optional tab-separated shortcut
// text, and the command id. Separators have nullptr text and id 0.
struct MenuRow {
    const char* popup;
    const char* text;  // null for a separator
    int id;
};

// Expected contents of menu 128, in order: three pop-ups, each item given by its full text and id.
const MenuRow kMenu128[] = {
    {"&File(F)", "&Open Local File...\tCtrl+O", 57601},
    {"&File(F)", "Open Remote File...", 32849},
    {"&File(F)", "Open Group Files...", 32906},
    {"&File(F)", nullptr, 0},
    {"&File(F)", "Recent File", 57616},
    {"&File(F)", nullptr, 0},
    {"&File(F)", "E&xit", 57665},
    {"&View(V)", "&Toolbar", 59392},
    {"&View(V)", "Slide Bar", 32855},
    {"&View(V)", "&Status Bar", 59393},
    {"&Help(H)", "&About Lumavo...\tF1", 57664},
};
// Expected contents of menu 129, in order, across five pop-ups. Texts are compared exactly as
// written, including "&&" and the shortcut text after the tab.
const MenuRow kMenu129[] = {
    {"&File(F)", "&Open Local File...\tCtrl+O", 57601},
    {"&File(F)", "Open Remote File...", 32849},
    {"&File(F)", "Open Group Files...", 32906},
    {"&File(F)", "&Close", 57602},
    {"&File(F)", "Clone Image", 104},
    {"&File(F)", nullptr, 0},
    {"&File(F)", "Save Mark Info", 32818},
    {"&File(F)", "Save Mark Info As..", 32905},
    {"&File(F)", "Load Mark Info From..", 32904},
    {"&File(F)", nullptr, 0},
    {"&File(F)", "Upload Mark Info", 32907},
    {"&File(F)", "Download Mark Info", 32908},
    {"&File(F)", nullptr, 0},
    {"&File(F)", "Extract Region ...\tF2", 32814},
    {"&File(F)", "Snapshot...\tF3", 32797},
    {"&File(F)", nullptr, 0},
    {"&File(F)", "Convert File ...", 32829},
    {"&File(F)", nullptr, 0},
    {"&File(F)", "Recent File", 57616},
    {"&File(F)", nullptr, 0},
    {"&File(F)", "E&xit", 57665},
    {"&Tools(T)", "Set Property...", 32823},
    {"&Tools(T)", nullptr, 0},
    {"&Tools(T)", "Add Mark", 32815},
    {"&Tools(T)", "Delete Mark\tDelete", 32821},
    {"&Tools(T)", "Draw ROI", 32822},
    {"&Tools(T)", "Add&&Delete Cell Mark", 32882},
    {"&Tools(T)", nullptr, 0},
    {"&Tools(T)", "Select\tCtrl+S", 32808},
    {"&Tools(T)", "Panning \tCtrl+W", 32809},
    {"&Tools(T)", "Zoom\tCtrl+Z", 32840},
    {"&Tools(T)", nullptr, 0},
    {"&Tools(T)", "Divide Image...", 32837},
    {"&Tools(T)", nullptr, 0},
    {"&Tools(T)", "Change RB", 32889},
    {"&View(V)", "&Tool bar", 59392},
    {"&View(V)", "Slide Bar", 32855},
    {"&View(V)", "&Status Bar", 59393},
    {"&View(V)", nullptr, 0},
    {"&View(V)", "Cross Mark\tF9", 32866},
    {"&View(V)", "Compare Mode\tF11", 32869},
    {"&View(V)", "Full Screen\tF8", 32856},
    {"&View(V)", nullptr, 0},
    {"&View(V)", "Magnifier\tF4", 32803},
    {"&View(V)", "Navigation\tF5", 32802},
    {"&View(V)", "Move Panel\tF6", 32838},
    {"&View(V)", "Comment\tF7", 32852},
    {"&View(V)", "Mark List", 32851},
    {"&View(V)", "Cell Mark List", 32884},
    {"&View(V)", "History List", 32877},
    {"&View(V)", "Measure", 32881},
    {"&View(V)", "Image Setting", 32883},
    {"&View(V)", nullptr, 0},
    {"&View(V)", "ROI", 32807},
    {"&View(V)", "Mark", 32819},
    {"&View(V)", "Scale", 32820},
    {"&View(V)", "Grid", 32850},
    {"&View(V)", "Cell Mark", 32880},
    {"&View(V)", nullptr, 0},
    {"&View(V)", "Show ROI rolling\tCtrl+R", 32872},
    {"&View(V)", "Record Operation\tCtrl+H", 32876},
    {"&View(V)", nullptr, 0},
    {"&View(V)", "Previous View\tPage Up", 32832},
    {"&View(V)", "Next View\tPage Down", 32833},
    {"&View(V)", "Previous Mark", 32858},
    {"&View(V)", "Next Mark", 32859},
    {"&View(V)", nullptr, 0},
    {"&Window(W)", "&Vertical Tile", 57652},
    {"&Window(W)", "&Horizontal Tile", 57651},
    {"&Window(W)", "&Cascade", 57650},
    {"&Window(W)", nullptr, 0},
    {"&Window(W)", "Flip", 32870},
    {"&Window(W)", "180 degree rotate", 32871},
    {"&Help(H)", "Help\tSpace", 32798},
    {"&Help(H)", "&About Lumavo...\tF1", 57664},
};

// Turns a loaded menu into one "popup | text | id" string per item, so that it compares with a
// table as one vector and a failure shows whole rows. It also requires exactly two levels: pop-ups
// at the top and no pop-ups inside them.
std::vector<std::string> flatten(const Menu& menu) {
    std::vector<std::string> rows;
    for (const MenuItem& popup : menu.items) {
        EXPECT_TRUE(popup.popup) << popup.text.toStdString();
        for (const MenuItem& item : popup.items) {
            EXPECT_FALSE(item.popup) << "nested pop-up " << item.text.toStdString();
            // Separators are written as "<separator>" so that they match the nullptr rows of a
            // table.
            const std::string text = item.separator ? "<separator>" : item.text.toStdString();
            rows.push_back(popup.text.toStdString() + " | " + text + " | " + std::to_string(item.id));
        }
    }
    return rows;
}

// Builds the same row format from a MenuRow table; N comes from the array type.
template <size_t N>
std::vector<std::string> flatten(const MenuRow (&table)[N]) {
    std::vector<std::string> rows;
    for (const MenuRow& r : table)
        rows.push_back(std::string(r.popup) + " | " + (r.text ? r.text : "<separator>") + " | " + std::to_string(r.id));
    return rows;
}

}  // namespace

TEST(ResourceMenus, MainFrameMenuMatchesDesign) {
    const Menu* menu = builtLibrary().menu(ids::menu::MainFrame);
    ASSERT_NE(menu, nullptr);
    // The main frame menu has exactly three top-level pop-ups.
    EXPECT_EQ(menu->items.size(), 3u);
    EXPECT_EQ(flatten(*menu), flatten(kMenu128));
}

TEST(ResourceMenus, DocumentMenuMatchesDesign) {
    const Menu* menu = builtLibrary().menu(ids::menu::Document);
    ASSERT_NE(menu, nullptr);
    // The document menu has exactly five top-level pop-ups.
    EXPECT_EQ(menu->items.size(), 5u);
    EXPECT_EQ(flatten(*menu), flatten(kMenu129));
}

// In both menus, the only grayed File item is Recent File. caption() and shortcutText() split the
// item text at the tab.
TEST(ResourceMenus, RecentFilePlaceholderIsGrayedAndShortcutTextSplits) {
    for (int id : {ids::menu::MainFrame, ids::menu::Document}) {
        const MenuItem& file = builtLibrary().menu(id)->items.at(0);
        int grayed = 0;
        for (const MenuItem& item : file.items) {
            EXPECT_EQ(item.grayed, item.id == ids::cmd::RecentFile) << item.text.toStdString();
            // A bool adds as 0 or 1, so grayed counts the grayed items, and exactly one is
            // required.
            grayed += item.grayed;
        }
        EXPECT_EQ(grayed, 1);
        const MenuItem& open = file.items.at(0);
        EXPECT_EQ(open.caption(), "&Open Local File...");
        EXPECT_EQ(open.shortcutText(), "Ctrl+O");
    }
    // Item 5 of the pop-up at index 1 (Tools). Its text has no tab, so shortcutText() is empty.
    const MenuItem& cellMark = builtLibrary().menu(ids::menu::Document)->items.at(1).items.at(5);
    EXPECT_EQ(cellMark.text, "Add&&Delete Cell Mark");
    EXPECT_EQ(cellMark.shortcutText(), "");
}

// Six entries, each checked by index for its key and command, so the table order is part of the
// check.
TEST(ResourceAccelerators, MainFrameTableHoldsTheSixKeys) {
    const AcceleratorTable* table = builtLibrary().accelerators(ids::acc::MainFrame);
    ASSERT_NE(table, nullptr);
    const std::vector<std::pair<QKeySequence, int>> expected = {
        {QKeySequence(Qt::CTRL | Qt::Key_C), 57634}, {QKeySequence(Qt::CTRL | Qt::Key_O), 57601},
        {QKeySequence(Qt::CTRL | Qt::Key_V), 57637}, {QKeySequence(Qt::Key_Delete), 32821},
        {QKeySequence(Qt::Key_F1), 57664},           {QKeySequence(Qt::CTRL | Qt::Key_X), 57635},
    };
    // ASSERT on the size first, so the indexed loop cannot read past either vector.
    ASSERT_EQ(table->entries.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(table->entries[i].key, expected[i].first) << i;
        EXPECT_EQ(table->entries[i].command, expected[i].second) << i;
    }
}

namespace {

// Returns true as soon as any pixel has non-zero alpha; a fully transparent or empty image gives
// false.
bool hasOpaquePixel(const QImage& img) {
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(img.pixel(x, y)) > 0) return true;
    return false;
}

// The main toolbar: command and its string "prompt\ntooltip"; 0 marks a
// separator.
struct ButtonRow {
    // The command id, or 0 for a separator slot.
    int command;
    // The full string of that command as "prompt\ntooltip", compared exactly, spaces included.
    const char* string;
};
// 36 slots in toolbar order: 30 buttons and 6 separators.
const ButtonRow kMainToolbar[] = {
    {57601, "Open an existing document\nOpen Local Image"},
    {32849, "Open Remote Image\nOpen Remote Image"},
    {32814, "Extract Region \n Extract Region"},
    {32797, "Snapshot \n Snapshot"},
    {0, nullptr},
    {32803, "Show or hide the Magnifier \nToggle Magnifier"},
    {32802, "Show or hide the Navigation \nToggle Navigation"},
    {32838, "Show or hide move panel \nToggle Panel"},
    {32852, "Show or hide comment \nToggle comment"},
    {32856, "Show or hide full screen\nToggle Full Screen"},
    {0, nullptr},
    {32858, "Previous Mark \n previous mark"},
    {32859, "Next Mark \n next mark"},
    {32832, "Previous View\n previous view"},
    {32833, "Next View \n Next View"},
    {32885, "See the upper level image\n Upper level"},
    {32886, "See the lower level image\n Lower level"},
    {32822, "Draw ROI Region \nDraw ROI Region"},
    {32815, "Draw Mark\n Draw Mark"},
    {32894, "Add anormaly mark\nAdd anormaly mark"},
    {32808, "Select roi, mark or scope rect\n Select tool"},
    {32809, "Pan Navigation \n Pan Navigation"},
    {32840, "Zoom Navigation, Press \"Shift\" to zoom out image\n Zoom Navigation"},
    {0, nullptr},
    {32872, "Show ROI rolling\nShow ROI rolling"},
    {32876, "Record Operation\nRecord Operation"},
    {0, nullptr},
    {32866, "Choose cross mark\nChoose cross mark"},
    {32869, "Compare Mode\nCompare Mode"},
    {0, nullptr},
    {32882, "Cell Mark\nCell Mark"},
    {32881, "Measure\nMeasure"},
    {32883, "Image Setting \nImage Setting"},
    {0, nullptr},
    {32798, "Help\nHelp"},
    {57664, "Display program information, version number and copyright\nAbout Lumavo"},
};

}  // namespace

// Compares each slot with kMainToolbar: the separator flag, the command, the command's full
// string, a non-empty tooltip, an image the size of a button and an image that is not blank.
TEST(ResourceToolbars, MainToolbarButtonsSeparatorsStringsAndImages) {
    const ResourceLibrary& lib = builtLibrary();
    const Toolbar* tb = lib.toolbar(ids::tb::Main);
    ASSERT_NE(tb, nullptr);
    EXPECT_EQ(tb->buttonSize, QSize(22, 21));
    // buttonCount() is 30 while buttons holds all 36 slots, so separators are not counted.
    EXPECT_EQ(tb->buttonCount(), 30);
    ASSERT_EQ(tb->buttons.size(), std::size(kMainToolbar));
    for (size_t i = 0; i < tb->buttons.size(); ++i) {
        const ToolbarButton& b = tb->buttons[i];
        const ButtonRow& row = kMainToolbar[i];
        EXPECT_EQ(b.separator, row.command == 0) << "slot " << i;
        EXPECT_EQ(b.command, row.command) << "slot " << i;
        // A separator has no string or image to check.
        if (b.separator) continue;
        EXPECT_EQ(lib.string(b.command), QString::fromUtf8(row.string)) << b.command;
        EXPECT_FALSE(lib.commandTooltip(b.command).isEmpty()) << b.command;
        EXPECT_EQ(b.image.size(), QSize(22, 21)) << b.command;
        EXPECT_TRUE(hasOpaquePixel(b.image)) << "button " << b.command << " is blank";
    }
    // commands() must start with the open command and end with the about command.
    EXPECT_EQ(tb->commands().front(), ids::cmd::FileOpen);
    EXPECT_EQ(tb->commands().back(), ids::cmd::AppAbout);
}

// Nine 20×20 buttons, each with a visible image. Only Fit On Screen has a string.
TEST(ResourceToolbars, MagnificationToolbarHasNineButtonsWithoutSeparators) {
    const Toolbar* tb = builtLibrary().toolbar(ids::tb::Magnification);
    ASSERT_NE(tb, nullptr);
    EXPECT_EQ(tb->buttonSize, QSize(20, 20));
    // commands() is compared in order, so the button order is part of the check.
    EXPECT_EQ(tb->commands(), (std::vector<int>{32811, 32774, 32776, 32777, 32778, 32779, 32812, 32830, 32827}));
    EXPECT_EQ(tb->buttons.size(), 9u);
    for (const ToolbarButton& b : tb->buttons) {
        EXPECT_EQ(b.image.size(), QSize(20, 20));
        EXPECT_TRUE(hasOpaquePixel(b.image)) << b.command;
        // Fit On Screen has its prompt; the fixed magnifications carry none.
        if (b.command == ids::cmd::FitOnScreen)
            EXPECT_EQ(builtLibrary().string(b.command), "Zoom View to Fit On Screen \n Fit On Screen");
        else
            EXPECT_TRUE(builtLibrary().string(b.command).isEmpty()) << "button " << b.command << " has a prompt";
    }
}

// Zoom slider toolbar: 15 commands whose button images must all be fully transparent, plus seven
// slot controls checked by slot index.
TEST(ResourceToolbars, ZoomSliderBarButtonsAndControlSlots) {
    const Toolbar* tb = builtLibrary().toolbar(ids::tb::ZoomSlider);
    ASSERT_NE(tb, nullptr);
    EXPECT_EQ(tb->buttonSize, QSize(20, 20));
    EXPECT_EQ(tb->commands(), (std::vector<int>{32781, 32782, 32783, 32784, 32785, 32786, 32787, 32788, 32789, 32790,
                                                32793, 32794, 32795, 32796, 32853}));
    // Every button image here must have no pixel with non-zero alpha.
    for (const ToolbarButton& b : tb->buttons) EXPECT_FALSE(hasOpaquePixel(b.image)) << "blank image " << b.command;

    // One expected slot control: slot index, width, control kind (empty for a plain gap), control
    // id, top offset and text.
    struct SlotRow {
        int slot, width;
        const char* kind;
        int id, top;
        const char* text;
    };
    // Slots 2 and 4 share id 36003 and differ only in their text. Slots 0, 5 and 6 have no kind
    // and id 0.
    const SlotRow expected[] = {
        {0, 1, "", 0, 0, ""},          {1, 7, "edit", 36000, 2, ""},  {2, 2, "static", 36003, 5, "<<"},
        {3, 24, "slider", 36001, 3, ""}, {4, 2, "static", 36003, 5, ">>"}, {5, 10, "", 0, 0, ""},
        {6, 5, "", 0, 0, ""},
    };
    ASSERT_EQ(tb->slotControls.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const ToolbarSlotControl& c = tb->slotControls[i];
        EXPECT_EQ(c.slot, expected[i].slot);
        EXPECT_EQ(c.width, expected[i].width) << i;
        EXPECT_EQ(c.kind, expected[i].kind) << i;
        EXPECT_EQ(c.id, expected[i].id) << i;
        EXPECT_EQ(c.top, expected[i].top) << i;
        EXPECT_EQ(c.text, expected[i].text) << i;
    }
    // The edit control in slot 1 has heightLines 8 and the readonly style; the slider in slot 3
    // has the notick style.
    EXPECT_EQ(tb->slotControls[1].heightLines, 8);
    EXPECT_TRUE(tb->slotControls[1].styles.contains("readonly"));
    EXPECT_TRUE(tb->slotControls[3].styles.contains("notick"));
}

// Exact texts of the frame, status bar and message strings, compared after UTF-8 decoding. The
// status width templates are compared digit for digit as written.
TEST(ResourceStrings, MessagesAndFrameTexts) {
    const std::pair<int, const char*> expected[] = {
        {128, "Lumavo"},
        {129, "\nPexa\nPexa\n\n\nFarrow.Document\nPexa Document"},
        {57345, "Ready"},
        {59137, "CAP"},
        {59138, "NUM"},
        {59139, "SCRL"},
        {59143, "x:0000000000pulse;    y:0000000000pulse"},
        {59144, "ROI: W=0000000000pixels; H=0000000000pixels; Size=0000000000MByte"},
        {61452, "Error to Open Configure File"},
        {61453, "ERROR: File Data Error"},
        {61455, "Failed to Save File"},
        {61461, "Save Image..."},
        {61462, "Draw Circle Mark"},
        {61463, "Draw Rectrangle Mark "},
        {61464, "Draw Ellipse Mark "},
        {61465, "Draw Line Tips "},
        {61466, "Open File Dialog"},
        {61467, "Please Select the Directory to Save the Result"},
        {61470, "Divided Image:"},
        {61471, "Do you want to delete all the jpeg files in the directory?"},
        {61487, "Information"},
        {61490, "The ROI size is too large, please draw a smaller one"},
        {61492, "Name"},
        {32870, "Flip the current image\nFlip"},
        {32871, "Upside down the current image\nUpside down"},
        {32877, "show history list\nshow history list"},
        {32880, "Show/Hide Cell Mark/nShow/Hide Cell Mark"},
        {32884, "See the Cell Mark List\n Cell Mark List"},
    };
    for (const auto& [id, text] : expected) EXPECT_EQ(builtLibrary().string(id), QString::fromUtf8(text)) << id;
    // RemoteOpenFailed only needs some text.
    EXPECT_FALSE(builtLibrary().string(ids::str::RemoteOpenFailed).isEmpty());
    // "Failed to Load Dll" lives in the program, not in the library.
    EXPECT_FALSE(builtLibrary().hasString(ids::program::FailedToLoadDll));
}

// commandPrompt and commandTooltip split a command string at "\n" and keep the spaces on both
// sides. For example, "Extract Region \n Extract Region" gives "Extract Region " and " Extract
// Region".
TEST(ResourceStrings, PromptAndTooltipHalves) {
    const ResourceLibrary& lib = builtLibrary();
    EXPECT_EQ(lib.commandPrompt(32814), "Extract Region ");
    EXPECT_EQ(lib.commandTooltip(32814), " Extract Region");
    EXPECT_EQ(lib.commandPrompt(57601), "Open an existing document");
    EXPECT_EQ(lib.commandTooltip(57601), "Open Local Image");
    // Written with "/n", so the whole text is the prompt and there is no tooltip.
    EXPECT_EQ(lib.commandPrompt(32880), "Show/Hide Cell Mark/nShow/Hide Cell Mark");
    // With no "\n" in the text, the tooltip is empty; an unknown id such as 99 gives an empty
    // prompt.
    EXPECT_EQ(lib.commandTooltip(32880), "");
    EXPECT_EQ(lib.commandPrompt(99), "");
}

// The About template has a fixed size, font and window styles and one static control. The KeyHelp
// template has a caption, five styles and two controls: a picture on the left and a sunken page
// area beside it.
TEST(ResourceDialogs, AboutAndKeyHelpTemplates) {
    const DialogTemplate* about = builtLibrary().dialogTemplate(ids::dlg::About);
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->size, QSize(512, 224));
    EXPECT_EQ(about->fontName, "MS Sans Serif");
    EXPECT_EQ(about->fontPointSize, 8);
    EXPECT_TRUE(about->hasStyle("popup"));
    EXPECT_TRUE(about->hasStyle("modalframe"));
    EXPECT_FALSE(about->hasStyle("caption"));
    ASSERT_EQ(about->controls.size(), 1u);
    const DialogControl* credits = about->control(ids::ctl::AboutCredits);
    ASSERT_NE(credits, nullptr);
    EXPECT_EQ(credits->kind, "static");
    EXPECT_EQ(credits->rect, QRect(0, 0, 508, 219));
    EXPECT_TRUE(credits->hasStyle("blackframe"));

    const DialogTemplate* keys = builtLibrary().dialogTemplate(ids::dlg::KeyHelp);
    ASSERT_NE(keys, nullptr);
    EXPECT_EQ(keys->caption, "KeyHelp");
    EXPECT_EQ(keys->size, QSize(461, 354));
    EXPECT_EQ(keys->fontName, "System");
    EXPECT_EQ(keys->fontPointSize, 10);
    for (const char* style : {"popup", "caption", "sysmenu", "modalframe", "toolwindow"})
        EXPECT_TRUE(keys->hasStyle(style)) << style;
    ASSERT_EQ(keys->controls.size(), 2u);
    // The picture covers x from 0 to 165, and the page starts at 167 with width 294, ending at
    // 461, the dialog's width.
    EXPECT_EQ(keys->controls[0].rect, QRect(0, 0, 166, 354));
    EXPECT_EQ(keys->controls[0].image, ids::bmp::KeyHelpPicture);
    EXPECT_TRUE(keys->controls[0].hasStyle("bitmap"));
    const DialogControl* page = keys->control(ids::ctl::KeyHelpPage);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->text, "Static");
    EXPECT_EQ(page->rect, QRect(167, 0, 294, 354));
    EXPECT_TRUE(page->hasStyle("sunken"));
}

// The key-help page is the same HTML whether its file name is asked for in upper or lower case.
// Its shortcut rows must match the list below in order.
TEST(ResourceKeyHelp, PageListsEveryShortcutInOrder) {
    const QString page = builtLibrary().keyHelpPage();
    ASSERT_FALSE(page.isEmpty());
    EXPECT_EQ(builtLibrary().html("KEY.HTM"), page);
    EXPECT_EQ(builtLibrary().html("key.htm"), page);
    EXPECT_TRUE(page.contains("<title>Keyboard Shortcuts Help For Lumavo</title>"));

    // The non-greedy captures take the text of the two td cells of each row; heading rows with th
    // cells do not match.
    static const QRegularExpression row("<tr><td>(.*?)</td><td>(.*?)</td></tr>");
    std::vector<std::pair<QString, QString>> rows;
    // globalMatch yields every non-overlapping match in page order.
    for (auto it = row.globalMatch(page); it.hasNext();) {
        const auto m = it.next();
        rows.emplace_back(m.captured(1), m.captured(2));
    }
    // Some keys appear more than once, such as the arrows under different modes, so rows are
    // compared by position and not collected in a map. Full-width plus signs, brackets and arrow
    // characters are matched exactly as written.
    const std::vector<std::pair<QString, QString>> expected = {
        {"F1", "Help"}, {"F2", "Extact Region"}, {"F3", "Snapshot"}, {"F4", "Show or Hide the Magnifier"},
        {"F5", "Show or Hide the Navigation"}, {"F6", "Show or Hide move panel"}, {"F7", "Show or Hide comment"},
        {"F8", "Show or Hide full screen"}, {"F9", "Choose Cross Mark"}, {"F11", "Compare Mode"},
        {"Space", "Show Accelerator Key help"}, {"Esc", "Hide Accelerator Key help or Full Screen"},
        {"Ctrl＋1", "1× Image to show"}, {"Ctrl＋2", "2× Image to show"}, {"Ctrl＋3", "5× Image to show"},
        {"Ctrl＋4", "10× Image to show"}, {"Ctrl＋5", "20× Image to show"}, {"Ctrl＋6", "40× Image to show"},
        {"Ctrl＋7", "63× Image to show"}, {"Ctrl＋8", "100× Image to show"},
        {"Page up", "Previous View"}, {"Page down", "Next View"}, {"Ctrl＋W", "Pan Navigation"},
        {"↑", "Move Up"}, {"↓", "Move Down"}, {"→", "Move Right"}, {"←", "Move Left"},
        {"Ctrl＋↑", "Move Up (Fast)"}, {"Ctrl＋↓", "Move Down (Fast)"}, {"Ctrl＋→", "Move Right (Fast)"},
        {"Ctrl＋←", "Move Left (Fast)"}, {"Ctrl＋Z", "Zoom Navigation"},
        {"↑", "Zoom In"}, {"↓", "Zoom Out"}, {"→", "Zoom Out（Fine Tuning）"}, {"←", "Zoom In（Fine Tuning））"},
        {"Ctrl＋↑", "Zoom In（Fast）"}, {"Ctrl＋↓", "Zoom Out（Fast））"}, {"Ctrl＋→", "Zoom Out（Slow））"},
        {"Ctrl＋←", "Zoom In（Slow）"}, {"Ctrl＋S", "Select Tool"}, {"←", "Previous Mark"}, {"→", "Next Mark"},
    };
    // ASSERT on the count first, so the indexed loop stays within both vectors.
    ASSERT_EQ(rows.size(), expected.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].first, expected[i].first) << i;
        EXPECT_EQ(rows[i].second, expected[i].second) << i;
    }
    // One heading row above the shortcuts, naming maker and product.
    EXPECT_EQ(page.count("<tr>"), static_cast<int>(expected.size()) + 1);
    // The heading must be a th cell whose plain text, with no inner tag, contains the program
    // name.
    EXPECT_TRUE(page.contains(QRegularExpression("<th[^>]*>[^<]*Lumavo[^<]*</th>")));
}
