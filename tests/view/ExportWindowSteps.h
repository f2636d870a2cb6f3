#pragma once
// Steps of the export tests that drive the slide window: running a command
// through its menu action, answering the compress-quality and scale
// questions with real clicks, and waiting for the export thread.

#include "ViewTestSupport.h"

#include "app/ViewExport.h"
#include "export/ui/QualityDlg.h"
#include "export/ui/StitchStatusDlg.h"
#include "res/ResourceIds.h"
#include "res/ui/DialogBuilder.h"
#include "view/PictureExport.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace viewtest {

// Runs a command through the main window's menu action.
inline void Trigger(Workspace& space, int command)
{
    QAction* action = space.frame.Commands().find(command);
    ASSERT_NE(action, nullptr) << command;
    space.frame.UpdateAllCommands();
    ASSERT_TRUE(action->isEnabled()) << command;
    action->trigger();
}

// The export commands the document template gave a slide view.
inline CViewExport& Exports(const CFarrowView* view)
{
    CViewExport* exports = CViewExport::Of(view);
    EXPECT_NE(exports, nullptr);
    return *exports;
}

inline bool WaitForExport(CFarrowView* view, int timeoutMs = 60000)
{
    return WaitFor([view] { return !Exports(view).Running(); }, timeoutMs);
}

// Answers the compress-quality question by typing `quality` and clicking OK.
inline void AnswerQuality(lumavo::ui::ScriptedMessageService& messages, const QString& quality)
{
    messages.answerDialog([quality](QDialog& dialog) {
        auto* edit = lumavo::ui::DialogBuilder::control<QLineEdit>(&dialog, CQualityDlg::kQualityEdit);
        EXPECT_NE(edit, nullptr);
        if (!edit)
            return int(QDialog::Rejected);
        edit->selectAll();
        QTest::keyClicks(edit, quality);
        QTest::mouseClick(lumavo::ui::DialogBuilder::control<QPushButton>(&dialog, 1), Qt::LeftButton);
        return dialog.result();
    });
}

// Answers the scale question with the entry `index` of its list.
inline void AnswerScale(lumavo::ui::ScriptedMessageService& messages, int index, QStringList* offered = nullptr)
{
    messages.answerDialog([index, offered](QDialog& dialog) {
        auto* combo = lumavo::ui::DialogBuilder::control<QComboBox>(&dialog, CScaleSelectDlg::kScaleCombo);
        EXPECT_NE(combo, nullptr);
        if (!combo)
            return int(QDialog::Rejected);
        if (offered)
            for (int i = 0; i < combo->count(); ++i)
                offered->append(combo->itemText(i));
        combo->setCurrentIndex(index);
        QTest::mouseClick(lumavo::ui::DialogBuilder::control<QPushButton>(&dialog, 1), Qt::LeftButton);
        return dialog.result();
    });
}

// Starts Extract Region into a new slide at path: the save dialog, the
// quality and the scale questions answered, the command run.
inline void StartSlideExtract(Workspace& space, const QString& path, const QString& quality, int scaleEntry)
{
    space.messages.answerSaveFile(path, pictureexport::TmapEntry(true));
    AnswerQuality(space.messages, quality);
    AnswerScale(space.messages, scaleEntry);
    Trigger(space, lumavo::res::ids::cmd::ExtractRegion);
}

// Clicks Cancel in the Stitching Status window of the running build of
// view and waits for the build's end.
inline bool CancelSlideExtract(CFarrowView* view)
{
    if (!Exports(view).Running() || g_pStitchStatusDlg == nullptr)
        return false;
    QTest::mouseClick(g_pStitchStatusDlg->Button(), Qt::LeftButton);
    return WaitForExport(view);
}

}  // namespace viewtest
