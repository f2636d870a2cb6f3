#pragma once
// Per-test folders for everything the shell keeps per user: configuration
// ("config.txt" and the profile), cache, data (desktop registration) and the
// runtime folder (single-instance socket). Each test process gets its own.

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

class TempEnvironment {
public:
    TempEnvironment() {
        EXPECT_TRUE(m_root.isValid());
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
            const QString folder = m_root.filePath(QString::fromLatin1(name).toLower());
            QDir().mkpath(folder);
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            qputenv(name, QFile::encodeName(folder));
        }
        QCoreApplication::setOrganizationName(QStringLiteral("Lumavo"));
        QCoreApplication::setApplicationName(QStringLiteral("Lumavo"));
    }
    QString path(const QString& relative) const { return m_root.filePath(relative); }
    QString root() const { return m_root.path(); }
    QString configFolder() const { return path(QStringLiteral("xdg_config_home/Lumavo/Lumavo")); }

    // Writes `bytes` to `relative` below the root, creating folders.
    QString write(const QString& relative, const QByteArray& bytes) const {
        const QString file = path(relative);
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return file;
    }
    static QByteArray read(const QString& file) {
        QFile in(file);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }

private:
    QTemporaryDir m_root;
};
