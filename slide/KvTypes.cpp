/*
 * Maps result codes to short English texts and builds a status's message from its code, that
 * code's text and, on failure, its reason.
 */
#include "slide/KvTypes.h"

const char* KvResultText(KV_RV code)
{
    switch (code) {
    case KV_OK: return "success";
    case KV_INVALID: return "invalid argument or unreadable source";
    case KV_CANCELLED: return "cancelled";
    case KV_NO_MEMORY: return "out of memory or no builder";
    case KV_FILE_ERROR: return "file, format or checksum error";
    case KV_TOO_MANY_FILES: return "more than 32 data files needed";
    // Any code not listed, such as 1 or 3, lands here.
    default: return "unknown result";
    }
}

std::string SlideStatus::Text() const
{
    // A success gives only the text, with no code or reason, even if a reason was set.
    if (ok())
        return KvResultText(code);
    std::string text = "KV_RV " + std::to_string(code) + " (" + KvResultText(code) + ")";
    if (!reason.empty())
        text += ": " + reason;
    return text;
}
