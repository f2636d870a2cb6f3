#pragma once
// CMarkFileCommands: the File menu's commands of a slide's
// mark-information file for one slide view - Save Mark Info, Save Mark
// Info As, Load Mark Info From, and Upload and Download for a slide read
// from a server - and the questions asked before the view's window closes
// with marks its file would not take.

#include "platform/CommandRouting.h"
#include "res/MessageService.h"

#include <QString>

class CFarrowDoc;
class CFarrowView;

class CMarkFileCommands {
public:
    explicit CMarkFileCommands(CFarrowView& view);

    // The commands and their update handlers.
    void Register(lumavo::platform::CommandMap& map);

    void OnSaveMarkInfo();
    void OnSaveMarkInfoAs();
    void OnLoadMarkInfoFrom();
    void OnUploadMarkInfo();
    void OnDownloadMarkInfo();
    // Asked before the slide's window closes. What another writer changed
    // in the slide's file joins first; a comment both changed is asked
    // about, and its Cancel keeps the window open. The changes the document
    // holds are saved now. When that fails, the user is told why and asked
    // whether to save them under another name or close without them; when
    // closing would not save them (its mark-information file is not
    // written over automatically), whether to save them over that file,
    // under another name or close without them. False: the window stays
    // open (the user cancelled, or a save failed).
    bool CanClose();

private:
    CFarrowDoc* Doc() const;
    // "Save Mark Info As..": the file dialog, then the save; false when
    // cancelled (chosen stays empty) or not written.
    bool SaveAsChosen(QString& chosen);
    // Asks question (Yes: another name, No: close without the changes,
    // Cancel); true when the window may close.
    bool OfferAnotherName(const QString& question, lumavo::ui::MessageIcon icon);
    // Tells the user why the document's last save wrote nothing, and more
    // (nothing when the user cancelled a question of it).
    void TellSaveFailed(const QString& more);
    // The cell-mark windows and the view show what was read.
    void AfterMarksLoaded();

    CFarrowView& m_view;
};
