#pragma once
// The user-interface resource library OmbrixEnglishDll.so and the lookups
// by number that the rest of the program makes in it.
//
// At start-up the application loads the library from its own folder (two
// attempts); from then on every string, menu, accelerator table, toolbar,
// dialog template, cursor, icon, bitmap and the key-help page comes from
// here. When the library cannot be loaded the application shows the
// program's own "Failed to Load Dll" (ProgramResources.h) and ends.
//
// Lookups are read-only once a load has succeeded and may be made from any
// thread; load() itself belongs to the GUI thread.

#include "res/ResourceTypes.h"

#include <QCursor>
#include <QIcon>
#include <QList>
#include <QString>
#include <QStringList>

#include <map>

namespace lumavo::res {

class ResourceLibrary {
public:
    static constexpr const char* kFileName = "OmbrixEnglishDll.so";
    static constexpr int kLoadAttempts = 2;

    // Loads kFileName from the program's folder
    // (QCoreApplication::applicationDirPath()).
    bool load();
    // Loads kFileName from `directory`; a failed attempt is tried once more.
    // False when the file cannot be loaded, is not the resource library or
    // carries no readable resource tree; errorString() says why. An empty
    // `directory` is refused without an attempt (it is never taken as the
    // current folder).
    bool load(const QString& directory);
    // Reads a resource tree without any library: a folder laid out like the
    // library's tree, or a Qt resource path. Used by tests.
    bool loadTree(const QString& root);

    bool isLoaded() const { return m_loaded; }
    QString errorString() const { return m_error; }
    int attemptsMade() const { return m_attempts; }  // by the last load()
    QString libraryPath() const { return m_libraryPath; }
    QString root() const { return m_root; }
    // Entries of the tree that were malformed and left out, one line each.
    QStringList problems() const { return m_problems; }

    // String-table text; empty when the id has none.
    QString string(int id) const;
    bool hasString(int id) const { return m_strings.count(id) != 0; }
    // The status-bar prompt and the tooltip of a command's string.
    QString commandPrompt(int commandId) const { return promptPart(string(commandId)); }
    QString commandTooltip(int commandId) const { return tooltipPart(string(commandId)); }

    // Null when the resource does not exist.
    const Menu* menu(int id) const;
    const AcceleratorTable* accelerators(int id) const;
    const Toolbar* toolbar(int id) const;
    const DialogTemplate* dialogTemplate(int id) const;

    CursorImage cursorImage(int id) const;  // null image when missing
    QImage iconImage(int id) const;
    QImage bitmap(int id) const;
    // GUI helpers; they need a QGuiApplication. A missing cursor gives the
    // arrow cursor, a missing icon a null icon.
    QCursor cursor(int id) const;
    QIcon icon(int id) const;

    // An HTML page by name, compared case-insensitively ("Key.htm"); empty
    // when there is none.
    QString html(const QString& name) const;
    QString keyHelpPage() const;

    QList<int> stringIds() const;
    QList<int> menuIds() const;
    QList<int> acceleratorIds() const;
    QList<int> toolbarIds() const;
    QList<int> dialogIds() const;
    QList<int> cursorIds() const;
    QList<int> iconIds() const;
    QList<int> bitmapIds() const;
    QStringList htmlNames() const;

private:
    void clear();
    bool tryLoadLibrary(const QString& path);
    void readTree();
    void readStrings();
    void readMenus();
    void readAccelerators();
    void readToolbars();
    void readDialogs();
    void readPictureList(const QString& name, const char* listKey, std::map<int, QString>& files);
    void readCursors();
    void problem(const QString& where, const QString& what);

    bool m_loaded = false;
    QString m_error;
    int m_attempts = 0;
    QString m_libraryPath;
    QString m_root;
    QStringList m_problems;

    std::map<int, QString> m_strings;
    std::map<int, Menu> m_menus;
    std::map<int, AcceleratorTable> m_accelerators;
    std::map<int, Toolbar> m_toolbars;
    std::map<int, DialogTemplate> m_dialogs;
    std::map<int, QPoint> m_cursorHotSpots;
    std::map<int, QString> m_cursorFiles;
    std::map<int, QString> m_iconFiles;
    std::map<int, QString> m_bitmapFiles;
    std::map<QString, QString> m_htmlFiles;  // upper-cased name -> file
};

// The process-wide resource library that the application loads at start-up.
ResourceLibrary& resources();

}  // namespace lumavo::res
