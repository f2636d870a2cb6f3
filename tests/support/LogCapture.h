/*
 * Installs a Qt message handler that, while the object lives, keeps the text of every message in
 * category lumavo and passes any other message to the handler installed before it. A single static
 * pointer names the live capture and a static mutex guards it and the kept lines. Only one capture
 * is active at a time, and the handler may run on any thread.
 */
#pragma once
// Keeps the lines the program writes to its log (the category "lumavo")
// while it lives; every other message goes on to the handler before it.

#include <QMessageLogContext>
#include <QString>
#include <QtGlobal>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

class LogCapture {
public:
    LogCapture()
    {
        std::lock_guard lock(Lock());
        Current() = this;
        // The previous handler is stored while the lock is held, so Handle never sees this capture
        // without it.
        m_previous = qInstallMessageHandler(&Handle);
    }
    ~LogCapture()
    {
        // Restores the earlier handler first, then clears the pointer under the lock.
        qInstallMessageHandler(m_previous);
        std::lock_guard lock(Lock());
        Current() = nullptr;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> Lines() const
    {
        std::lock_guard lock(Lock());
        return m_lines;
    }
    void Clear()
    {
        std::lock_guard lock(Lock());
        m_lines.clear();
    }
    // The lines that hold text.
    std::vector<std::string> LinesWith(const std::string& text) const
    {
        std::vector<std::string> out;
        // Filters a copy taken by Lines, so the lock is not held while searching.
        for (const std::string& line : Lines())
            if (line.find(text) != std::string::npos)
                out.push_back(line);
        return out;
    }

private:
    static std::mutex& Lock()
    {
        static std::mutex lock;
        return lock;
    }
    static LogCapture*& Current()
    {
        static LogCapture* current = nullptr;
        return current;
    }
    static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        QtMessageHandler previous = nullptr;
        {
            std::lock_guard lock(Lock());
            LogCapture* capture = Current();
            if (capture && context.category && std::strcmp(context.category, "lumavo") == 0) {
                capture->m_lines.push_back(text.toStdString());
                return;
            }
            previous = capture ? capture->m_previous : nullptr;
        }
        // Called after the lock is released, so the other handler never runs under this mutex;
        // with no live capture the message is dropped.
        if (previous)
            previous(type, context, text);
    }

    QtMessageHandler m_previous = nullptr;
    std::vector<std::string> m_lines;
};

}  // namespace testsupport
