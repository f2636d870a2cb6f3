#pragma once
// The small interfaces through which a slide document reaches the rest of
// the program. The document never includes a window, a dialog or a mark
// class: the GUI (main window, slide view) and the annotation subsystem
// implement these and hand them to the document; tests fill them with
// recording implementations.
//
// Threads: every call is made on the GUI thread, except
// ISlideViewLink::RequestRepaint and ::RequestRepaintAll, which the tile
// loader thread makes and which must only post the request (queued to the
// GUI thread), never paint or wait.

#include "platform/Geometry.h"
#include "platform/RectFit.h"

#include <memory>
#include <string>
#include <vector>

class CFarrowDoc;
class CDrawObj;
class CCellMarkObj;

// Icon of a message box raised by the document.
enum class DocMessageIcon { None, Stop, Exclamation, Information, Question };

// Ids and texts of the messages the document raises. The texts are the
// program's own; the GUI may look the id up in the resource library.
namespace docmsg {
constexpr int kFileDataErrorId = 61453;
inline constexpr const char* kFileDataError = "ERROR: File Data Error";
// The framework's own message for a document file that cannot be opened.
constexpr int kFailedToOpenId = 0xF120;
inline constexpr const char* kFailedToOpen = "Failed to open document.";
// Shown by the view's Change RB command when ToggleRedBlueSwap fails.
inline constexpr const char* kFailChangeRb = "Fail to change RB.";
// What the transfer note of a remote open says, followed by the slide's
// path or URL.
inline constexpr const char* kOpeningRemote = "Opening ";
}  // namespace docmsg

// Shown by the host while a document transfers on the user's behalf (the
// downloads of a remote open, the mark upload and download), for as long as
// the object lives, with a way for the user to cancel.
class ITransferNote {
public:
    virtual ~ITransferNote() = default;
    // True once the user has asked to cancel.
    virtual bool Cancelled() = 0;
};

// The main window and the application, as far as a document uses them.
class IDocumentHost {
public:
    virtual ~IDocumentHost() = default;

    // A message box with the program's caption and an OK button.
    virtual void ShowMessage(int stringId, const std::string& text, DocMessageIcon icon) = 0;
    // The author name of the application ("user=" of config.txt).
    virtual std::string GetAuthorName() = 0;
    // A message box with a caption of its own and an OK button, without an
    // owner window. A host that shows only the program's caption may keep
    // this, which passes the text on to ShowMessage.
    virtual void ShowCaptionedMessage(const std::string& text, const std::string& caption, DocMessageIcon icon)
    {
        (void)caption;
        ShowMessage(0, text, icon);
    }
    // A question with Yes and No, a caption of its own and no owner
    // window; true for Yes. A host without a window answers No.
    virtual bool AskCaptionedQuestion(const std::string& text, const std::string& caption)
    {
        (void)text, (void)caption;
        return false;
    }
    // A question answered by buttons of its own (their texts, in order)
    // beside Cancel, with a caption of its own and no owner window: the
    // index of the button chosen, or -1 for Cancel. A host without a
    // window answers Cancel.
    virtual int AskCaptionedChoice(const std::string& text, const std::string& caption,
                                   const std::vector<std::string>& choices)
    {
        (void)text, (void)caption, (void)choices;
        return -1;
    }
    // The modal upload dialog, filled with the server values given and
    // returning those confirmed; false when it is cancelled (a host without
    // the dialog cancels). The password is kept in memory only.
    virtual bool AskUploadServer(std::string& host, int& port, std::string& user, std::string& password)
    {
        (void)host, (void)port, (void)user, (void)password;
        return false;
    }

    // Shows that a transfer runs (text says which) until the note goes; the
    // document keeps the window alive meanwhile. A host without a window
    // shows nothing and never cancels (null).
    virtual std::unique_ptr<ITransferNote> BeginTransferNote(const std::string& text)
    {
        (void)text;
        return nullptr;
    }

    // The main window's current document; null clears it.
    virtual void SetCurrentDocument(CFarrowDoc* doc) = 0;
    // The zoom slider bar: enabled state, and the magnification and view it
    // serves (view null: no view).
    virtual void EnableZoomBar(bool enable) = 0;
    virtual void SetZoomBarDocument(int magnification, class ISlideViewLink* view) = 0;
    // The magnification toolbar.
    virtual void EnableMagBar(bool enable) = 0;
    // Status-bar pane 0 (the message pane; empty: its idle text), 1 (ROI
    // or visible size) and 2 (cursor position).
    virtual void SetStatusPane(int pane, const std::string& text) = 0;
    // Clears the cross-mark mode and the compare mode of the program.
    virtual void ClearCrossAndCompareModes() = 0;

    // The main window's list of opened slides (paths or URLs as the user
    // opened them).
    virtual std::vector<std::string> GetOpenFileList() = 0;
    // The application's recent-path list (the "path=" entries of
    // config.txt), and its replacement followed by a rewrite of config.txt.
    virtual std::vector<std::string> GetRecentPaths() = 0;
    virtual void SetRecentPathsAndWriteConfig(const std::vector<std::string>& paths) = 0;
    // The "config.txt" the application reads and writes; empty means the
    // one in the per-user configuration folder. The remote open reads it to
    // find an earlier local copy of a remote slide's index file.
    virtual std::string GetConfigFilePath() { return {}; }
    // Opens the slide at path once more as a new document with its own
    // window, leaving the list of opened slides alone; false when nothing
    // was opened.
    virtual bool OpenSlideCopy(const std::string& path)
    {
        (void)path;
        return false;
    }
    // The same for a slide doc read from an HTTP or FTP server: opened
    // again from that server with doc's server settings (its FTP login
    // too), as a new document with its own window; the list of opened
    // slides is left alone. False when nothing was opened.
    virtual bool OpenRemoteSlideCopy(const CFarrowDoc& doc)
    {
        (void)doc;
        return false;
    }
};

// A host that does nothing: messages go nowhere, lists are empty. Tools and
// tests derive from it and override what they need.
class CNullDocumentHost : public IDocumentHost {
public:
    void ShowMessage(int, const std::string&, DocMessageIcon) override {}
    std::string GetAuthorName() override { return {}; }
    void SetCurrentDocument(CFarrowDoc*) override {}
    void EnableZoomBar(bool) override {}
    void SetZoomBarDocument(int, class ISlideViewLink*) override {}
    void EnableMagBar(bool) override {}
    void SetStatusPane(int, const std::string&) override {}
    void ClearCrossAndCompareModes() override {}
    std::vector<std::string> GetOpenFileList() override { return {}; }
    std::vector<std::string> GetRecentPaths() override { return {}; }
    void SetRecentPathsAndWriteConfig(const std::vector<std::string>&) override {}
};

// The slide view of a document.
class ISlideViewLink {
public:
    virtual ~ISlideViewLink() = default;

    // GUI thread. The view's client rectangle (origin 0, 0) and the
    // rectangle in it where the image is shown (the view's m_rcImage).
    virtual CRect GetClientRect() const = 0;
    virtual CRect GetImageRect() const = 0;
    // GUI thread. The display switches the document's hit test consults.
    virtual bool ShowsRoi() const = 0;
    virtual bool ShowsNavigation() const = 0;
    virtual bool ShowsMarks() const = 0;
    // GUI thread. Update hint from the document (UpdateAllViews).
    virtual void OnDocumentUpdate(int hint) = 0;

    // Any thread. Ask for a repaint (without erasing) of a client rectangle,
    // or of the whole view. Only posts the request.
    virtual void RequestRepaint(const CRect& clientRect) = 0;
    virtual void RequestRepaintAll() = 0;

    // GUI thread. The mouse cursor's position in client coordinates; false
    // when the view has no window to place it in.
    virtual bool GetCursorPosition(CPoint& client) const
    {
        (void)client;
        return false;
    }
};

// The document's annotations: the marks, cell marks, ROI and navigation
// overlay with their settings, kept by a part of the annotation subsystem
// that the document owns through this link (made by whoever makes the
// document) and destroys with itself.
class IAnnotationLink {
public:
    virtual ~IAnnotationLink() = default;

    enum class LoadResult {
        Loaded,      // a mark-information file was read
        NoFile,      // none exists (nothing to read)
        Unreadable,  // one exists but could not be read completely
    };
    // Reads the slide's default mark-information file into the document.
    virtual LoadResult LoadDefaultMarkInfo(CFarrowDoc& doc) = 0;
    // Writes the default mark-information file beside the slide.
    virtual bool SaveMarkInfo(CFarrowDoc& doc) = 0;
    // Deletes the navigation overlay, the ROI, every mark and every cell
    // mark of the document and clears the pointers and lists.
    virtual void DeleteAnnotations(CFarrowDoc& doc) = 0;
    // The navigation overlay's position rectangle R, its viewport V and its
    // requested viewport Q (client pixels of the view). False when the
    // document has no navigation overlay.
    virtual bool GetNavigationViewport(const CFarrowDoc& doc, CRect& position, DoubleRect& viewport,
                                       DoubleRect& requested) const = 0;
    // The ROI's rectangle (level-0 pixels, as drawn: not normalised). False
    // when the document has no ROI.
    virtual bool GetRoiRect(const CFarrowDoc& doc, CRect& rect) const = 0;

    // ---- The annotations' side of the document's own functions ----------
    // CFarrowDoc's functions of the same names forward here (GUI thread).
    // A link that keeps no annotations (a slide engine test, a tool) takes
    // nothing, finds nothing and reads and writes no file.
    virtual void AddMark(CFarrowDoc& doc, CDrawObj* mark) { (void)doc, (void)mark; }
    virtual void RemoveMark(CFarrowDoc& doc, CDrawObj* mark) { (void)doc, (void)mark; }
    virtual void AddCellMark(CFarrowDoc& doc, CCellMarkObj* mark) { (void)doc, (void)mark; }
    virtual void RemoveCellMark(CFarrowDoc& doc, CCellMarkObj* mark) { (void)doc, (void)mark; }
    virtual CDrawObj* HitTestMark(CFarrowDoc& doc, CPoint pt)
    {
        (void)doc, (void)pt;
        return nullptr;
    }
    virtual void OnDeleteRoi(CFarrowDoc& doc) { (void)doc; }
    // Refreshes the cell-mark dialog and the cell-mark list while they are
    // open.
    virtual void RefreshCellMarkDlg(CFarrowDoc& doc) { (void)doc; }
    virtual void RefreshCellMarkList(CFarrowDoc& doc) { (void)doc; }
    // The mark-information file and its commands: path as
    // CFarrowDoc::SaveMarkInfo and CFarrowDoc::LoadMarkInfo take it.
    virtual bool SaveMarkInfoTo(CFarrowDoc& doc, const std::string& path)
    {
        (void)doc, (void)path;
        return false;
    }
    virtual bool LoadMarkInfo(CFarrowDoc& doc, const std::string& path)
    {
        (void)doc, (void)path;
        return false;
    }
    virtual std::string GetLocalMarkInfoPath(CFarrowDoc& doc)
    {
        (void)doc;
        return {};
    }
    virtual bool OnSaveMarkInfo(CFarrowDoc& doc)
    {
        (void)doc;
        return false;
    }
    virtual bool OnSaveMarkInfoAs(CFarrowDoc& doc, const std::string& chosenPath)
    {
        (void)doc, (void)chosenPath;
        return false;
    }
    virtual bool OnLoadMarkInfoFrom(CFarrowDoc& doc, const std::string& chosenPath)
    {
        (void)doc, (void)chosenPath;
        return false;
    }
    virtual void OnUploadMarkInfo(CFarrowDoc& doc) { (void)doc; }
    virtual void OnDownloadMarkInfo(CFarrowDoc& doc) { (void)doc; }
    virtual std::string GetMarkInfoUrl(const CFarrowDoc& doc, bool beside) const
    {
        (void)doc, (void)beside;
        return {};
    }
};
