#pragma once
// Per-test folders for everything the program keeps per user:
// configuration ("config.txt" and the profile), cache (copies of remote
// slides), data (desktop registration) and the runtime folder
// (single-instance socket). Each test process gets its own; the variables
// are given back their earlier values when the object goes.

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QList>
#include <QTemporaryDir>

#include <optional>

#include <gtest/gtest.h>

class TempEnvironment {
public:
    TempEnvironment() {
        EXPECT_TRUE(m_root.isValid());
        for (const char* name : kVariables) {
            m_earlier.append(qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt);
            const QString folder = m_root.filePath(QString::fromLatin1(name).toLower());
            QDir().mkpath(folder);
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            qputenv(name, QFile::encodeName(folder));
        }
        QCoreApplication::setOrganizationName(QStringLiteral("Lumavo"));
        QCoreApplication::setApplicationName(QStringLiteral("Lumavo"));
    }
    ~TempEnvironment() {
        for (qsizetype i = 0; i < m_earlier.size(); ++i) {
            if (m_earlier[i])
                qputenv(kVariables[i], *m_earlier[i]);
            else
                qunsetenv(kVariables[i]);
        }
    }
    TempEnvironment(const TempEnvironment&) = delete;
    TempEnvironment& operator=(const TempEnvironment&) = delete;

    QString path(const QString& relative) const { return m_root.filePath(relative); }
    QString root() const { return m_root.path(); }
    QString configFolder() const { return path(QStringLiteral("xdg_config_home/Lumavo/Lumavo")); }
    // XDG_CACHE_HOME.
    QString cacheHome() const { return path(QStringLiteral("xdg_cache_home")); }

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
    static constexpr const char* kVariables[] = {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME",
                                                 "XDG_RUNTIME_DIR"};
    QTemporaryDir m_root;
    QList<std::optional<QByteArray>> m_earlier;
};
