#pragma once
// The dialogs through which a user annotates a slide beside the drawing
// tools, each built from its template in the resource library:
//
//   CCellMarkDlg      (modeless) adds or deletes cell marks, chooses the
//                     class A to E and shows each class's count and share;
//   CMarkInfoDlg      (modal) shape, stroke width, colour and comment of the
//                     selected marks and of new marks, and the font and
//                     colour of the marks' labels;
//   CCellMarkListDlg  (modeless) one line per cell mark; a line centres the
//                     view on it;
//   CCommentDlg       (modeless) the slide's diagnosis text with its font;
//   CMarkListDlg      (modeless) one line per mark; a line selects the mark
//                     and centres the view on it.
//
// A modeless dialog is registered in its dialog slot from construction to
// destruction, is given its view before its window is made, and deletes
// itself once its window is closed; when it goes, however it goes, the
// open flag of its view (or document) is cleared. Esc and the close box cancel it; Enter
// in a dialog without an OK of its own only hides it (it stays in its slot
// and its open flag stays set, so the view's next toggle closes it).

#include "marks/DocumentAnnotations.h"
#include "platform/DialogSlot.h"
#include "res/ui/HoverButton.h"
#include "slide/FarrowDoc.h"

#include <QDialog>
#include <QFont>
#include <QPointer>

#include <string>

class CSmartView;
class CFarrowView;
class QComboBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTextEdit;

// Fonts of the document (as the mark-information file keeps them) as Qt
// fonts and back.
QFont FontFromDoc(const DocFont& font);
void FontToDoc(const QFont& font, DocFont& out);

// The value of the decimal number at the start of a text (after blanks, an
// optional sign); 0 when there is none.
int LeadingInt(const QString& text);

// The comment fields (the Comment window's text, Set Property's comment)
// refuse this character, which ends every value in the mark-information
// file, and show the hint beside the place typed.
inline constexpr char16_t kCommentRefused = u';';
extern const QString kCommentRefusedHint;

// The base of the modeless tool dialogs.
class CMarkToolDialog : public QDialog, public CDialogSlotLink {
    Q_OBJECT
public:
    explicit CMarkToolDialog(CDialogSlot* slot);
    ~CMarkToolDialog() override;

    // Given by the opener before Create.
    void SetView(CSmartView* view);
    CSmartView* View() const { return m_pView; }
    CFarrowDoc* Document() const;
    // Builds the window from its template, as a tool window over parent;
    // hidden. False when the template is missing.
    bool Create(int templateId, QWidget* parent);
    // Closes through the slot: the window and the dialog go at once.
    void DestroyDialogWindow() override;

protected:
    // Called once after the window was built.
    virtual void OnInitDialog() {}
    // Enter while no push button has the focus is the OK command.
    void keyPressEvent(QKeyEvent* event) override;
    // The window is closed and the dialog deletes itself afterwards.
    void EndDialogWindow();

    QPointer<CSmartView> m_pView;
    // The view's document, kept from SetView: a view's document outlives
    // the view and its tool windows.
    CFarrowDoc* m_pDoc = nullptr;

private:
    bool m_bEnding = false;
};

class CCellMarkDlg final : public CMarkToolDialog, public ICellMarkWindow {
    Q_OBJECT
public:
    explicit CCellMarkDlg(CDialogSlot* slot);
    ~CCellMarkDlg() override;
    void RefreshCellMarks() override { UpdateCounts(); }

    // Counts and percentages of the five classes from the document, and the
    // Add/Delete buttons from the view's tool mode (any mode but deleting
    // becomes adding, except placing the cross point while the cross-mark
    // switch is on).
    void UpdateCounts();
    // Add and Delete take the view's mode back for the window, ending the
    // cross mark; so does choosing a class with its button.
    void OnAdd();
    void OnDelete();
    // cellClass 1..5 (A..E).
    void OnSelectClass(int cellClass);
    int CurrentClass() const { return m_nClass; }

    void reject() override;  // Cancel

protected:
    void OnInitDialog() override;

private:
    bool ViewPlacesCross() const;
    // Add, Delete or neither checked, and the class buttons, as the view's
    // mode is.
    void ShowMode();
    void TakeMode(int mode);

    int m_nClass = 1;
};

class CMarkInfoDlg final : public QDialog {
    Q_OBJECT
public:
    explicit CMarkInfoDlg(CFarrowDoc* doc, QWidget* parent = nullptr);

    void OnShape(int shape);
    void OnSelectColor();
    void OnFont();
    void accept() override;  // reads the comment and width texts

    DocColor m_crColor = 0x0000FF;  // red
    int m_nWidth = 1;
    int m_nShape = 1;
    CFarrowDoc* m_pDoc = nullptr;
    std::string m_strComment;
    QString m_strWidth;

    // Builds the window and fills the controls; called by exec's caller
    // (or a test) before showing.
    bool Create();

    QPlainTextEdit* CommentEdit() const { return m_pComment; }
    QComboBox* WidthBox() const { return m_pWidth; }
    QLabel* Swatch() const { return m_pSwatch; }
    QPushButton* ShapeButton(int shape) const;

private:
    void ShowColor();
    void ApplyCommentColor();
    QPlainTextEdit* m_pComment = nullptr;
    QComboBox* m_pWidth = nullptr;
    QLabel* m_pSwatch = nullptr;
    QPushButton* m_pShapes[4] = {nullptr, nullptr, nullptr, nullptr};
    // The style the shape buttons draw with.
    lumavo::ui::CThemeHelper m_theme;
};

class CCellMarkListDlg final : public CMarkToolDialog, public ICellMarkWindow {
    Q_OBJECT
public:
    explicit CCellMarkListDlg(CDialogSlot* slot);
    ~CCellMarkListDlg() override;
    void RefreshCellMarks() override { FillList(); }
    void FillList();
    void OnSelChangeList(int index);
    QListWidget* List() const;
    void reject() override;

protected:
    void OnInitDialog() override { FillList(); }
};

class CMarkListDlg final : public CMarkToolDialog {
    Q_OBJECT
public:
    explicit CMarkListDlg(CDialogSlot* slot) : CMarkToolDialog(slot) {}
    ~CMarkListDlg() override;
    void OnSelChangeList(int index);
    QListWidget* List() const;
    void reject() override;
    QString m_strSelected;

    // The line of a mark: "%d. %s" with the comment cut to 32 characters.
    static QString LineOf(int number, const std::string& comment);

protected:
    void OnInitDialog() override;
};

class CCommentDlg final : public CMarkToolDialog {
    Q_OBJECT
public:
    explicit CCommentDlg(CDialogSlot* slot) : CMarkToolDialog(slot) {}
    ~CCommentDlg() override;
    QTextEdit* Editor() const { return m_pEditor; }
    void OnFont();
    void accept() override;  // OK: stores the text
    void reject() override;  // Cancel and the close box: keeps the old text

protected:
    void OnInitDialog() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The smallest size at which Layout keeps every control inside and
    // apart becomes the window's minimum.
    void KeepControlsInside();
    void Layout();
    QTextEdit* m_pEditor = nullptr;
};
