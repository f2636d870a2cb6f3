#pragma once
// The message and dialog service with real windows: QMessageBox,
// QFileDialog, QColorDialog and QFontDialog, each run modally. The
// application installs one at start-up (setMessageService).

#include "res/MessageService.h"

namespace lumavo::ui {

class QtMessageService final : public MessageService {
public:
    // Native dialogs are the platform's; without them Qt's own widgets are
    // used, which tests can reach and answer.
    void setUseNativeDialogs(bool on) { m_native = on; }
    bool useNativeDialogs() const { return m_native; }

    MessageResult showMessage(QWidget* parent, const QString& text, const QString& caption, MessageIcon icon,
                              MessageButtons buttons) override;
    // A QMessageBox with a button per choice, in order, and Cancel.
    int askChoice(QWidget* parent, const QString& text, const QString& caption, MessageIcon icon,
                  const QStringList& choices) override;
    FileDialogResult getOpenFile(QWidget* parent, const FileDialogOptions& options) override;
    FileDialogResult getSaveFile(QWidget* parent, const FileDialogOptions& options) override;
    std::optional<QColor> getColor(QWidget* parent, const QColor& initial, const QString& title) override;
    std::optional<QFont> getFont(QWidget* parent, const QFont& initial, const QString& title) override;
    std::optional<QString> getFolder(QWidget* parent, const QString& title, const QString& start) override;
    int runDialog(QDialog& dialog) override;
    // A QProgressDialog without a bar (busy), modal to the application.
    std::unique_ptr<ProgressNote> showProgress(QWidget* parent, const QString& text, const QString& caption) override;
    // A balloon drawn as a tooltip just below `where` (the window named
    // kHintName); the pointer passes through it. It goes after ten
    // seconds, when the field loses the focus or hides, or when the next
    // hint shows.
    void showHint(QWidget* field, const QRect& where, const QString& text) override;
    static constexpr const char* kHintName = "lumavoHint";

private:
    FileDialogResult runFileDialog(QWidget* parent, const FileDialogOptions& options, bool save);
    bool m_native = true;
};

}  // namespace lumavo::ui
