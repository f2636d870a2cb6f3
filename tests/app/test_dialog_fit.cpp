// Every dialog template of the resource library, built through the one
// dialog builder and through its own dialog class (which may put widgets of
// its own in place, lay the controls out again, collapse or resize the
// window), shown on the screen: each control it shows lies inside its client
// area. With the fonts the templates name, and with the templates' fonts
// made larger or replaced by a wider face, as another machine or setting
// gives them.

#include "ViewTestSupport.h"

#include "app/AboutDlg.h"
#include "app/GroupFilesDlg.h"
#include "app/RemoteOpenDlg.h"
#include "app/UploadDlg.h"
#include "export/ui/DivideImageDlg.h"
#include "export/ui/QualityDlg.h"
#include "export/ui/StitchStatusDlg.h"
#include "platform/DialogSlot.h"
#include "res/DialogUnits.h"
#include "res/ResourceIds.h"
#include "res/ui/DialogBuilder.h"
#include "support/TempEnvironment.h"
#include "view/KeyHelpDlg.h"
#include "view/Magnifier.h"
#include "view/MarkDialogs.h"
#include "view/ToolWindows.h"

#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>

using namespace viewtest;
using lumavo::ui::DialogBuilder;
namespace ids = lumavo::res::ids;

namespace {

// How the test changes the font every dialog template names.
struct FontCase {
    // name also becomes the suffix of each instantiated test's name.
    const char* name;
    const char* face;  // null: the template's own face
    int percent;       // of the template's point size
};

// Three runs: the template fonts unchanged, at 150 percent of their size, and a monospace face at
// 125 percent.
const FontCase kFonts[] = {
    {"TheTemplatesOwn", nullptr, 100},
    {"HalfAgainAsLarge", nullptr, 150},
    {"AWiderFace", "DejaVu Sans Mono", 125},
};

// The library's resource tree copied to `folder` with every dialog's font
// changed as `font` says.
bool CopyTreeWithFont(const QString& root, const QString& folder, const FontCase& font)
{
    // Walks every file under root, subfolders included, and copies each to the same relative path
    // under folder, creating folders as needed; any failure returns false at once.
    QDirIterator files(root, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString from = files.next();
        const QString relative = QDir(root).relativeFilePath(from);
        const QString to = folder + QLatin1Char('/') + relative;
        if (!QDir().mkpath(QFileInfo(to).path()))
            return false;
        QFile in(from);
        if (!in.open(QIODevice::ReadOnly))
            return false;
        QByteArray bytes = in.readAll();
        // Only JSON files under dialogs/ are rewritten: the font object gets the new face when one
        // is given and a size rounded to the nearest point, (size * percent + 50) / 100, so 10 pt
        // becomes 15 at 150 percent and 13 at 125 percent; a missing size reads as 0 and stays 0.
        if (relative.startsWith(QLatin1String("dialogs/")) && relative.endsWith(QLatin1String(".json"))) {
            QJsonObject dialog = QJsonDocument::fromJson(bytes).object();
            QJsonObject f = dialog.value(QLatin1String("font")).toObject();
            if (font.face)
                f.insert(QLatin1String("name"), QString::fromLatin1(font.face));
            f.insert(QLatin1String("size"), (f.value(QLatin1String("size")).toInt() * font.percent + 50) / 100);
            dialog.insert(QLatin1String("font"), f);
            bytes = QJsonDocument(dialog).toJson();
        }
        QFile out(to);
        // A short write counts as a failure, the same as a failed open.
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
            return false;
    }
    return true;
}

// Each control `dialog` shows lies inside its client area; returns how many
// were looked at.
int ExpectControlsInside(const QWidget& dialog, const QString& when)
{
    // rect() is in the dialog's own coordinates, the same ones each child's geometry() uses.
    const QRect client = dialog.rect();
    int looked = 0;
    // Only direct children are checked; separate windows and controls hidden within the dialog are
    // skipped and not counted.
    for (const QWidget* w : dialog.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (w->isWindow() || !w->isVisibleTo(&dialog))
            continue;
        ++looked;
        const QRect r = w->geometry();
        EXPECT_TRUE(client.contains(r)) << when.toStdString() << ": control " << DialogBuilder::controlId(w) << " ("
                                        << w->metaObject()->className() << ") at " << r.x() << "," << r.y() << " "
                                        << r.width() << " x " << r.height() << " outside the client area "
                                        << client.width() << " x " << client.height();
    }
    return looked;
}

class DialogsFit : public ::testing::TestWithParam<FontCase> {
protected:
    // With the template fonts unchanged the loaded library is used as it is; otherwise a copy of
    // its tree with changed fonts is loaded into the shared library, and TearDown loads the
    // original again.
    void SetUp() override
    {
        auto& library = lumavo::res::resources();
        ASSERT_TRUE(Library().isLoaded());
        const FontCase& font = GetParam();
        if (font.face || font.percent != 100) {
            ASSERT_TRUE(tree.isValid());
            ASSERT_TRUE(CopyTreeWithFont(library.root(), tree.path(), font));
            ASSERT_TRUE(library.loadTree(tree.path()));
            ASSERT_TRUE(library.problems().isEmpty()) << library.problems().join('\n').toStdString();
            // The Open Group Files template names "System" 10.
            const lumavo::res::DialogTemplate* group = library.dialogTemplate(ids::dlg::GroupFiles);
            ASSERT_NE(group, nullptr);
            // The same rounding as CopyTreeWithFont applied to 10 pt gives 15 for the larger case
            // and 13 for the wider face.
            EXPECT_EQ(group->fontPointSize, (10 * font.percent + 50) / 100);
            EXPECT_EQ(group->fontName, font.face ? QString::fromLatin1(font.face) : QStringLiteral("System"));
            changed = true;
        }
        // Every case opens the small slide in a 1200 x 900 workspace, because several dialogs are
        // built from its view or document.
        space = std::make_unique<Workspace>(1200, 900);
        view = space->Open(SmallSlide().path);
        ASSERT_NE(view, nullptr);
        doc = view->GetDocument();
    }
    // The workspace is released first, and the original tree is reloaded only when SetUp changed
    // it, so later tests see the templates' own fonts.
    void TearDown() override
    {
        space.reset();
        if (changed) {
            EXPECT_TRUE(lumavo::res::resources().load());
        }
    }

    // The dialog of template `id` as its own class builds it (not yet
    // shown); a template no class is listed for, through the builder alone.
    std::unique_ptr<QWidget> Make(int id, CDialogSlot& slot)
    {
        QWidget* frame = &space->frame;
        // tool() serves the tool dialogs: it gives each the view, creates it from the template id
        // on the frame and hands ownership to the returned unique_ptr.
        const auto tool = [&](auto* dialog) -> std::unique_ptr<QWidget> {
            dialog->SetView(view);
            EXPECT_TRUE(dialog->Create(id, frame));
            return std::unique_ptr<QWidget>(dialog);
        };
        switch (id) {
        case ids::dlg::About: return std::make_unique<lumavo::app::CAboutDlg>(frame);
        case ids::dlg::Magnifier: {
            auto magnifier = std::make_unique<CMagnifierWnd>(view);
            EXPECT_TRUE(magnifier->Create());
            return magnifier;
        }
        // Some template ids come from the dialog class's own kTemplateId constant rather than from
        // the ids namespace.
        case CStitchStatusDlg::kTemplateId: return std::make_unique<CStitchStatusDlg>();
        case ids::dlg::MarkInfo: {
            auto info = std::make_unique<CMarkInfoDlg>(doc, frame);
            EXPECT_TRUE(info->Create());
            return info;
        }
        case ids::dlg::Comment: return tool(new CCommentDlg(&slot));
        case CDivideImageDlg::kTemplateId: {
            DivideImageJob job;
            job.region = CRect(0, 0, 4096, 3072);
            // The divide dialog gets a 4096 x 3072 region and the document's overview picture.
            return std::make_unique<CDivideImageDlg>(*doc, job, *doc->m_pOverviewDib, false, false, frame);
        }
        case ids::dlg::MovePanel: return tool(new CMovePanelDlg(&slot));
        case ids::dlg::KeyHelp: return std::make_unique<CKeyHelpDlg>(frame);
        case ids::dlg::RemoteOpen: {
            auto remote = std::make_unique<CRemoteOpenDlg>(lumavo::app::RemoteOpenValues{}, frame);
            EXPECT_TRUE(remote->Create());
            return remote;
        }
        case CQualityDlg::kTemplateId: return std::make_unique<CQualityDlg>(frame);
        case CScaleSelectDlg::kTemplateId: return std::make_unique<CScaleSelectDlg>(40, frame);
        case ids::dlg::MarkList: return tool(new CMarkListDlg(&slot));
        case ids::dlg::History: return tool(new CHistoryDlg(&slot));
        case ids::dlg::CellMark: return tool(new CCellMarkDlg(&slot));
        case ids::dlg::CellMarkList: return tool(new CCellMarkListDlg(&slot));
        case ids::dlg::ImageSetting: return tool(new CImageSettingDlg(&slot));
        case ids::dlg::GroupFiles: {
            auto group = std::make_unique<lumavo::app::CGroupFilesDlg>(&slot, space->frame);
            EXPECT_TRUE(group->Create(frame));
            return group;
        }
        case ids::dlg::Upload: {
            auto upload = std::make_unique<CUploadDlg>(frame);
            EXPECT_TRUE(upload->Create());
            return upload;
        }
        default: break;
        }
        // A template with no case here is still built, through buildDialog on a plain QDialog, and
        // still checked, but the test is marked failed.
        ADD_FAILURE() << "template " << id << " has no dialog class in this test; built by the builder alone";
        auto plain = std::make_unique<QDialog>(frame);
        EXPECT_TRUE(lumavo::ui::buildDialog(plain.get(), id));
        return plain;
    }

    QTemporaryDir tree;
    bool changed = false;
    TempEnvironment env;
    std::unique_ptr<Workspace> space;
    CFarrowView* view = nullptr;
    CFarrowDoc* doc = nullptr;
};

TEST_P(DialogsFit, EveryControlShownLiesInsideItsDialog)
{
    // Every dialog id the library lists is checked; fewer than 18 fails at once.
    const QList<int> templates = lumavo::res::resources().dialogIds();
    ASSERT_GE(templates.size(), 18);
    for (int id : templates) {
        const lumavo::res::DialogTemplate* layout = lumavo::res::resources().dialogTemplate(id);
        ASSERT_NE(layout, nullptr);
        const QString name = QStringLiteral("template %1 \"%2\" in %3 %4 pt")
                                 .arg(id)
                                 .arg(layout->caption)
                                 .arg(layout->fontName)
                                 .arg(layout->fontPointSize);
        SCOPED_TRACE(name.toStdString());
        CDialogSlot slot;
        std::unique_ptr<QWidget> dialog = Make(id, slot);
        ASSERT_NE(dialog, nullptr);
        // The built dialog's font size must equal the template's size, changed or not.
        EXPECT_EQ(dialog->font().pointSize(), layout->fontPointSize);
        dialog->show();
        // Only top-level windows are waited for; a dialog built as a child widget shows inside its
        // parent.
        if (dialog->isWindow()) {
            ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        }
        // What a class lays out once it is shown has happened.
        QCoreApplication::processEvents();
        const int looked = ExpectControlsInside(*dialog, name + QStringLiteral(" as shown"));
        // A template with controls must show at least one, or a dialog that shows nothing would
        // pass ExpectControlsInside.
        if (!layout->controls.empty()) {
            EXPECT_GT(looked, 0);
        }

        // A window the user may resize keeps them inside at its smallest.
        if (dialog->isWindow() && dialog->minimumSize() != dialog->maximumSize()) {
            dialog->resize(1, 1);
            // expandedTo covers a minimum size of 0 x 0, since the resize asked for 1 x 1.
            ASSERT_TRUE(WaitFor([&] { return dialog->size() == dialog->minimumSize().expandedTo(QSize(1, 1)); }));
            QCoreApplication::processEvents();
            ExpectControlsInside(*dialog, name + QStringLiteral(" at its smallest"));
        }
        // Each dialog is destroyed before the next template is built and before slot leaves scope.
        dialog.reset();
    }
}

// The FontCase name becomes the test name's suffix, for example
// Fonts/DialogsFit.EveryControlShownLiesInsideItsDialog/AWiderFace.
INSTANTIATE_TEST_SUITE_P(Fonts, DialogsFit, ::testing::ValuesIn(kFonts),
                         [](const ::testing::TestParamInfo<FontCase>& info) { return std::string(info.param.name); });

}  // namespace
