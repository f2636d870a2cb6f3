/*
 * Declares each resource number once, in an X-macro list per kind, and expands every list twice
 * inside a namespace of its own: into an unnamed int enum whose constants code uses, and into an
 * inline constexpr array all[] of NamedId pairs. Both come from the same X lines, so a name and
 * its number cannot differ between enum and table. Kinds are kept apart only by namespace, so
 * names and numbers recur across them: menu::MainFrame, acc::MainFrame, tb::Main and
 * icon::MainFrame are all 128. Two small namespaces at the end hold numbers kept out of every
 * list.
 */
#pragma once
// The numbers of every user-interface resource the program asks the
// resource library for. Code names ids only through these constants; each
// list below is also walked by the tests, which check that every id exists
// in OmbrixEnglishDll.so. Add a new id to its list, never as a bare number.
//
// Use: lumavo::res::ids::cmd::FileOpen, ids::str::FileDataError,
// ids::menu::MainFrame, ids::dlg::About, ids::cur::Pan, ...

namespace lumavo::res::ids {

// Command ids: menu items, toolbar buttons and accelerators.
#define LUMAVO_COMMAND_IDS(X)                                                                                          \
    X(FileCloneImage, 104)                                                                                             \
    X(Mag1x, 32774)                                                                                                    \
    X(Mag2x, 32776)                                                                                                    \
    X(Mag5x, 32777)                                                                                                    \
    X(Mag10x, 32778)                                                                                                   \
    X(Mag20x, 32779)                                                                                                   \
    X(ZoomBarSlot0, 32781)                                                                                             \
    X(ZoomBarSlot1, 32782)                                                                                             \
    X(ZoomBarSlot2, 32783)                                                                                             \
    X(ZoomBarSlot3, 32784)                                                                                             \
    X(ZoomBarSlot4, 32785)                                                                                             \
    X(ZoomBarSlot5, 32786)                                                                                             \
    X(ZoomBarSlot6, 32787)                                                                                             \
    X(ZoomBarSlot7, 32788)                                                                                             \
    X(ZoomBarSlot8, 32789)                                                                                             \
    X(ZoomBarSlot9, 32790)                                                                                             \
    X(ZoomBarSlot10, 32793)                                                                                            \
    X(ZoomBarSlot11, 32794)                                                                                            \
    X(ZoomBarSlot12, 32795)                                                                                            \
    X(ZoomBarSlot13, 32796)                                                                                            \
    X(Snapshot, 32797)                                                                                                 \
    X(KeyHelp, 32798)                                                                                                  \
    X(ViewNavigation, 32802)                                                                                           \
    X(ViewMagnifier, 32803)                                                                                            \
    X(ViewRoi, 32807)                                                                                                  \
    X(ToolsSelect, 32808)                                                                                              \
    X(ToolsPanning, 32809)                                                                                             \
    X(FitOnScreen, 32811)                                                                                              \
    X(Mag40x, 32812)                                                                                                   \
    X(ExtractRegion, 32814)                                                                                            \
    X(ToolsAddMark, 32815)                                                                                             \
    X(SaveMarkInfo, 32818)                                                                                             \
    X(ViewMark, 32819)                                                                                                 \
    X(ViewScale, 32820)                                                                                                \
    X(ToolsDeleteMark, 32821)                                                                                          \
    X(ToolsDrawRoi, 32822)                                                                                             \
    X(ToolsSetProperty, 32823)                                                                                         \
    X(Mag100x, 32827)                                                                                                  \
    X(ConvertFile, 32829)                                                                                              \
    X(Mag63x, 32830)                                                                                                   \
    X(ViewPreviousView, 32832)                                                                                         \
    X(ViewNextView, 32833)                                                                                             \
    X(ToolsDivideImage, 32837)                                                                                         \
    X(ViewMovePanel, 32838)                                                                                            \
    X(ToolsZoom, 32840)                                                                                                \
    X(OpenRemoteFile, 32849)                                                                                           \
    X(ViewGrid, 32850)                                                                                                 \
    X(ViewMarkList, 32851)                                                                                             \
    X(ViewComment, 32852)                                                                                              \
    X(ZoomBarSlot14, 32853)                                                                                            \
    X(ViewSlideBar, 32855)                                                                                             \
    X(ViewFullScreen, 32856)                                                                                           \
    X(ViewPreviousMark, 32858)                                                                                         \
    X(ViewNextMark, 32859)                                                                                             \
    X(ViewCrossMark, 32866)                                                                                            \
    X(ViewCompareMode, 32869)                                                                                          \
    X(WindowFlip, 32870)                                                                                               \
    X(WindowRotate180, 32871)                                                                                          \
    X(ViewRoiRolling, 32872)                                                                                           \
    X(ViewRecordOperation, 32876)                                                                                      \
    X(ViewHistoryList, 32877)                                                                                          \
    X(ViewCellMark, 32880)                                                                                             \
    X(ViewMeasure, 32881)                                                                                              \
    X(ToolsCellMark, 32882)                                                                                            \
    X(ViewImageSetting, 32883)                                                                                         \
    X(ViewCellMarkList, 32884)                                                                                         \
    X(ViewUpperLevel, 32885)                                                                                           \
    X(ViewLowerLevel, 32886)                                                                                           \
    X(ToolsChangeRB, 32889)                                                                                            \
    X(ToolsAddAnomalyMark, 32894)                                                                                      \
    X(LoadMarkInfoFrom, 32904)                                                                                         \
    X(SaveMarkInfoAs, 32905)                                                                                           \
    X(OpenGroupFiles, 32906)                                                                                           \
    X(UploadMarkInfo, 32907)                                                                                           \
    X(DownloadMarkInfo, 32908)                                                                                         \
    X(FileOpen, 57601)                                                                                                 \
    X(FileClose, 57602)                                                                                                \
    X(RecentFile, 57616)                                                                                               \
    X(EditCopy, 57634)                                                                                                 \
    X(EditCut, 57635)                                                                                                  \
    X(EditPaste, 57637)                                                                                                \
    X(WindowCascade, 57650)                                                                                            \
    X(WindowTileHorz, 57651)                                                                                           \
    X(WindowTileVert, 57652)                                                                                           \
    X(AppAbout, 57664)                                                                                                 \
    X(AppExit, 57665)                                                                                                  \
    X(ViewToolbar, 59392)                                                                                              \
    X(ViewStatusBar, 59393)

// String-table ids. Command prompts ("prompt\ntooltip") share the number
// of their command and are looked up with the command id.
#define LUMAVO_STRING_IDS(X)                                                                                           \
    X(MainFrameTitle, 128)                                                                                             \
    X(DocumentTemplate, 129)                                                                                           \
    X(IdleMessage, 57345)                                                                                              \
    X(IndicatorCaps, 59137)                                                                                            \
    X(IndicatorNum, 59138)                                                                                             \
    X(IndicatorScroll, 59139)                                                                                          \
    X(IndicatorCursor, 59143)                                                                                          \
    X(IndicatorRoi, 59144)                                                                                             \
    X(ErrorOpenConfigure, 61452)                                                                                       \
    X(FileDataError, 61453)                                                                                            \
    X(RemoteOpenFailed, 61454)                                                                                         \
    X(FailedToSaveFile, 61455)                                                                                         \
    X(SaveImage, 61461)                                                                                                \
    X(DrawCircleTip, 61462)                                                                                            \
    X(DrawRectangleTip, 61463)                                                                                         \
    X(DrawEllipseTip, 61464)                                                                                           \
    X(DrawLineTip, 61465)                                                                                              \
    X(OpenFileDialog, 61466)                                                                                           \
    X(SelectSaveDirectory, 61467)                                                                                      \
    X(DividedImage, 61470)                                                                                             \
    X(DeleteJpegFiles, 61471)                                                                                          \
    X(InformationCaption, 61487)                                                                                       \
    X(RoiTooLarge, 61490)                                                                                              \
    X(NameColumn, 61492)

// Menus use 128 and 129, the same numbers as icon::MainFrame and icon::Document and as
// str::MainFrameTitle and str::DocumentTemplate. The value alone does not tell which kind is
// meant; only the namespace does. A menu constant passed where an icon number is expected compiles
// without complaint, since all these constants are plain int.
#define LUMAVO_MENU_IDS(X)                                                                                             \
    X(MainFrame, 128)                                                                                                  \
    X(Document, 129)

// A list of one, written on one line; it still expands to an enum with the single constant
// acc::MainFrame and a one-entry acc::all. A second entry needs the backslash-continued form the
// other lists use, since a macro definition ends at the first unescaped line break.
#define LUMAVO_ACCELERATOR_IDS(X) X(MainFrame, 128)

// Toolbar numbers. tb::ZoomSlider is 142 while ctl::ZoomSlider is 36001: the same name with
// different numbers. Where using-directives bring in both namespaces, an unqualified ZoomSlider is
// ambiguous and must be qualified. tb::Main, 128, also matches menu::MainFrame.
#define LUMAVO_TOOLBAR_IDS(X)                                                                                          \
    X(Main, 128)                                                                                                       \
    X(Magnification, 138)                                                                                              \
    X(ZoomSlider, 142)

// dlg::all keeps the written order, so it is not sorted by number: RemoteOpen, 208, follows
// ImageSetting, 243, and a lookup that wants numeric order must sort for itself. Several dialog
// numbers equal icon numbers, such as CellMark and icon::HistoryStop at 238 and Upload and
// icon::CellClassD at 245. dlg::KeyHelp, 205, is a different constant from cmd::KeyHelp, 32798.
#define LUMAVO_DIALOG_IDS(X)                                                                                           \
    X(About, 100)                                                                                                      \
    X(Magnifier, 130)                                                                                                  \
    X(MarkInfo, 147)                                                                                                   \
    X(Comment, 152)                                                                                                    \
    X(MovePanel, 160)                                                                                                  \
    X(KeyHelp, 205)                                                                                                    \
    X(MarkList, 222)                                                                                                   \
    X(History, 237)                                                                                                    \
    X(CellMark, 238)                                                                                                   \
    X(CellMarkList, 239)                                                                                               \
    X(ImageSetting, 243)                                                                                               \
    X(RemoteOpen, 208)                                                                                                 \
    X(GroupFiles, 244)                                                                                                 \
    X(Upload, 245)

// Cursor numbers in ascending order. cur::SizeHorizontal, 149, equals icon::ShapeRectangle, again
// told apart only by namespace. The eight Edge cursors run 186, 192, 193 and 194 for the sides and
// 210, 214, 215 and 216 for the corners, with gaps, so none can be reached by adding an offset to
// another; each must be named on its own.
#define LUMAVO_CURSOR_IDS(X)                                                                                           \
    X(OverlayDrag, 133)                                                                                                \
    X(SizeHorizontal, 149)                                                                                             \
    X(ZoomIn, 170)                                                                                                     \
    X(ZoomOut, 173)                                                                                                    \
    X(Select, 184)                                                                                                     \
    X(EdgeBottom, 186)                                                                                                 \
    X(EdgeTop, 192)                                                                                                    \
    X(EdgeLeft, 193)                                                                                                   \
    X(EdgeRight, 194)                                                                                                  \
    X(Pan, 202)                                                                                                        \
    X(EdgeTopLeft, 210)                                                                                                \
    X(EdgeTopRight, 214)                                                                                               \
    X(EdgeBottomLeft, 215)                                                                                             \
    X(EdgeBottomRight, 216)                                                                                            \
    X(AddCellMark, 264)                                                                                                \
    X(DeleteCellMark, 273)                                                                                             \
    X(Draw, 274)

// Icon numbers in ascending order, which is why CellClassA, 248, comes after CellClassE, 246. The
// list has no 166 between MoveTopRight, 165, and MoveBottomRight, 167. The Shape icons, 148 to
// 151, share their names with ctl::ShapeCircle and its neighbours at 1014 to 1019, which follow no
// fixed offset from them. icon::HistoryClear, 237, equals dlg::History and bmp::KeyHelpPicture.
#define LUMAVO_ICON_IDS(X)                                                                                             \
    X(MainFrame, 128)                                                                                                  \
    X(Document, 129)                                                                                                   \
    X(ShapeCircle, 148)                                                                                                \
    X(ShapeRectangle, 149)                                                                                             \
    X(ShapeEllipse, 150)                                                                                               \
    X(ShapeLine, 151)                                                                                                  \
    X(MoveLeft, 161)                                                                                                   \
    X(MoveRight, 162)                                                                                                  \
    X(MoveUp, 163)                                                                                                     \
    X(MoveDown, 164)                                                                                                   \
    X(MoveTopRight, 165)                                                                                               \
    X(MoveBottomRight, 167)                                                                                            \
    X(MoveBottomLeft, 168)                                                                                             \
    X(MoveTopLeft, 169)                                                                                                \
    X(HistoryClear, 237)                                                                                               \
    X(HistoryStop, 238)                                                                                                \
    X(HistoryPlay, 240)                                                                                                \
    X(CellClassB, 243)                                                                                                 \
    X(CellClassC, 244)                                                                                                 \
    X(CellClassD, 245)                                                                                                 \
    X(CellClassE, 246)                                                                                                 \
    X(CellClassA, 248)

// Bitmaps the library holds; a list of one. The About background, 217, is absent because
// programBitmap draws it, so it sits in ids::program below and no library check looks for it.
// bmp::KeyHelpPicture, 237, has the same number as dlg::History and icon::HistoryClear.
#define LUMAVO_BITMAP_IDS(X) X(KeyHelpPicture, 237)

// Control ids inside dialog templates and the zoom slider bar.
#define LUMAVO_CONTROL_IDS(X)                                                                                          \
    X(AboutCredits, 1058)                                                                                              \
    X(KeyHelpPage, 1080)                                                                                               \
    X(MarkComment, 1011)                                                                                               \
    X(ShapeCircle, 1014)                                                                                               \
    X(SelectColor, 1015)                                                                                               \
    X(ShapeRectangle, 1017)                                                                                            \
    X(ShapeEllipse, 1018)                                                                                              \
    X(ShapeLine, 1019)                                                                                                 \
    X(StrokeWidth, 1023)                                                                                               \
    X(ColorSwatch, 1025)                                                                                               \
    X(MarkList, 1062)                                                                                                  \
    X(CommentFont, 1063)                                                                                               \
    X(MarkFont, 1066)                                                                                                  \
    X(CountA, 1068)                                                                                                    \
    X(CountB, 1069)                                                                                                    \
    X(CountC, 1070)                                                                                                    \
    X(CountD, 1071)                                                                                                    \
    X(CountE, 1072)                                                                                                    \
    X(CountTotal, 1073)                                                                                                \
    X(PercentA, 1074)                                                                                                  \
    X(PercentB, 1075)                                                                                                  \
    X(PercentC, 1076)                                                                                                  \
    X(PercentD, 1077)                                                                                                  \
    X(PercentE, 1078)                                                                                                  \
    X(CellMarkList, 1080)                                                                                              \
    X(CellAdd, 1083)                                                                                                   \
    X(CellDelete, 1084)                                                                                                \
    X(SelectB, 1085)                                                                                                   \
    X(SelectC, 1086)                                                                                                   \
    X(SelectD, 1087)                                                                                                   \
    X(SelectE, 1088)                                                                                                   \
    X(SelectA, 1089)                                                                                                   \
    X(CommentMore, 1091)                                                                                               \
    X(CommentFrame, 1100)                                                                                              \
    X(CommentFreehand, 1114)                                                                                           \
    X(ServerHost, 1070)                                                                                                \
    X(ServerPort, 1071)                                                                                                \
    X(ServerUser, 1072)                                                                                                \
    X(ServerPassword, 1073)                                                                                            \
    X(FtpWay, 1068)                                                                                                    \
    X(HttpWay, 1069)                                                                                                   \
    X(FtpPath, 1074)                                                                                                   \
    X(RemoteUrl, 1075)                                                                                                 \
    X(GroupOpen, 1120)                                                                                                 \
    X(GroupRefresh, 1122)                                                                                              \
    X(GroupList, 1123)                                                                                                 \
    X(GroupChangeRB, 1126)                                                                                             \
    X(GroupRemove, 1127)                                                                                               \
    X(GroupAddFiles, 1128)                                                                                             \
    X(ZoomMagnification, 36000)                                                                                        \
    X(ZoomSlider, 36001)                                                                                               \
    X(ZoomArrow, 36003)

// Turns X(name, value) into name = value, and the comma left after the last entry is allowed in an
// enum. Each value is written out, not counted on from the one before, so gaps stay as listed:
// ZoomBarSlot10 is 32793 right after ZoomBarSlot9's 32790, and ZoomBarSlot14 is 32853, so slot n
// is not ZoomBarSlot0 + n. Being unnamed, each enum converts to int without a cast. This macro and
// the next are undefined at the end of the header, while the LUMAVO_*_IDS lists stay defined in
// every file that includes it.
#define LUMAVO_ID_ENUMERATOR(name, value) name = value,
// Turns X(name, value) into {"name", value}, with # making a string of the name as written. Equal
// values are allowed in the enum and kept here: in ctl, CountA and FtpWay are both 1068,
// CountTotal and ServerPassword 1073, and KeyHelpPage and CellMarkList 1080. A switch over ctl
// constants can therefore take only one name of each such number, and a std::map keyed by number
// built from ctl::all keeps only one entry of each pair. The arrays are inline constexpr, so files
// share one definition, and each is sized by its list.
#define LUMAVO_ID_ENTRY(name, value) {#name, value},

// Ties a constant's spelling to its number. It is an aggregate with no constructor, so the
// constexpr all[] arrays can be filled from brace lists at compile time.
struct NamedId {
    // A string literal from the # operator, so it is never null and lives for the whole program;
    // it holds the name without its namespace, such as "About" in dlg::all.
    const char* name;
    // Equal to the enumerator of the same name, since both come from one X line.
    int id;
};

// clang-format off
namespace cmd  { enum : int { LUMAVO_COMMAND_IDS(LUMAVO_ID_ENUMERATOR) }; inline constexpr NamedId all[] = { LUMAVO_COMMAND_IDS(LUMAVO_ID_ENTRY) }; }
namespace str  { enum : int { LUMAVO_STRING_IDS(LUMAVO_ID_ENUMERATOR) }; inline constexpr NamedId all[] = { LUMAVO_STRING_IDS(LUMAVO_ID_ENTRY) }; }
namespace menu { enum : int { LUMAVO_MENU_IDS(LUMAVO_ID_ENUMERATOR) }; inline constexpr NamedId all[] = { LUMAVO_MENU_IDS(LUMAVO_ID_ENTRY) }; }
namespace acc  { enum : int { LUMAVO_ACCELERATOR_IDS(LUMAVO_ID_ENUMERATOR) }; inline constexpr NamedId all[] = { LUMAVO_ACCELERATOR_IDS(LUMAVO_ID_ENTRY) }; }
namespace tb   { enum : int { LUMAVO_TOOLBAR_IDS(LUMAVO_ID_ENUMERATOR) }; inline constexpr NamedId all[] = { LUMAVO_TOOLBAR_IDS(LUMAVO_ID_ENTRY) }; }
namespace dlg  { enum : int { LUMAVO_DIALOG_IDS(LUMAVO_ID_ENUMERATOR) }; inline constexpr NamedId all[] = { LUMAVO_DIALOG_IDS(LUMAVO_ID_ENTRY) }; }
namespace cur  { enum : int { LUMAVO_CURSOR_IDS(LUMAVO_ID_ENUMERATOR) }; inline constexpr NamedId all[] = { LUMAVO_CURSOR_IDS(LUMAVO_ID_ENTRY) }; }
namespace icon { enum : int { LUMAVO_ICON_IDS(LUMAVO_ID_ENUMERATOR) }; inline constexpr NamedId all[] = { LUMAVO_ICON_IDS(LUMAVO_ID_ENTRY) }; }
namespace bmp  { enum : int { LUMAVO_BITMAP_IDS(LUMAVO_ID_ENUMERATOR) }; inline constexpr NamedId all[] = { LUMAVO_BITMAP_IDS(LUMAVO_ID_ENTRY) }; }
namespace ctl  { enum : int { LUMAVO_CONTROL_IDS(LUMAVO_ID_ENUMERATOR) }; inline constexpr NamedId all[] = { LUMAVO_CONTROL_IDS(LUMAVO_ID_ENTRY) }; }
// clang-format on

// The key-help page, looked up by name (case does not matter).
inline constexpr const char* kKeyHelpPage = "Key.htm";

// Controls that a dialog makes at run time, in no template.
namespace runtime {
// Outside every list, so no all[] array holds it and the checks that walk the lists do not expect
// it in a template. Its number is not shared with any ctl constant.
inline constexpr int CommentEditor = 1026;  // the Comment window's text editor
}  // namespace runtime

// Resources the program keeps in itself, not in the library.
namespace program {
// Not in str, so str::all does not contain it and programString supplies its text rather than the
// library; it sits just below str::ErrorOpenConfigure, 61452.
inline constexpr int FailedToLoadDll = 61451;  // string
// Not in bmp, so no library check expects it; programBitmap draws the picture for this number.
inline constexpr int AboutBackground = 217;    // bitmap
}  // namespace program

#undef LUMAVO_ID_ENUMERATOR
#undef LUMAVO_ID_ENTRY

}  // namespace lumavo::res::ids
