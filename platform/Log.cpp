// The program's log and the removal of logins from the texts it carries.

#include "platform/Log.h"

#include <QLoggingCategory>
#include <QString>

Q_LOGGING_CATEGORY(lumavoLog, "lumavo")

namespace lumavo {

std::string WithoutCredentials(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    for (;;) {
        const size_t scheme = text.find("://", pos);
        if (scheme == std::string_view::npos)
            break;
        const size_t authority = scheme + 3;
        // The authority ends at the first '/', '\' or blank; a '@' before
        // that ends a login. The last '@' counts: a password may hold one.
        size_t end = authority;
        while (end < text.size() && text[end] != '/' && text[end] != '\\' && text[end] != ' ' && text[end] != '\n')
            ++end;
        const size_t at = text.substr(authority, end - authority).rfind('@');
        out.append(text.substr(pos, authority - pos));
        pos = at == std::string_view::npos ? authority : authority + at + 1;
    }
    out.append(text.substr(pos));
    return out;
}

void LogFailure(std::string_view what, std::string_view reason)
{
    const std::string line = WithoutCredentials(what) + ": " + WithoutCredentials(reason);
    qCWarning(lumavoLog).noquote() << QString::fromStdString(line);
}

}  // namespace lumavo
