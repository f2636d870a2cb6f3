#pragma once
// The program's log: one Qt logging category, "lumavo", whose lines go to
// standard error (a desktop session hands them on to its journal). Only
// failures are logged, with their reasons, so a user's report of a slide
// that would not open, a damaged block or a failed extract can say why.
// Nothing is written to a file and nothing is configured.

#include <string>
#include <string_view>

class QLoggingCategory;

// The category "lumavo" (what Q_DECLARE_LOGGING_CATEGORY declares, without
// bringing Qt's keywords into every file that logs).
const QLoggingCategory& lumavoLog();

namespace lumavo {

// text with the user name and password of every URL in it removed
// ("ftp://joe:secret@host/a" -> "ftp://host/a"), so no reason put into a
// message or the log carries a login.
std::string WithoutCredentials(std::string_view text);

// Logs "what: reason" as a warning of the category, the credentials of any
// URL in either removed.
void LogFailure(std::string_view what, std::string_view reason);

}  // namespace lumavo
