// How tmaptool names its slides in messages.

#include "ToolSlide.h"

#include "net/SlideAddress.h"
#include "platform/Log.h"

#include <cstdio>

// Names a slide for messages through SlideAddress's shown form. ReportOpenFailure prints one
// stderr line from it, and LocalSlideOnly uses that report to refuse a slide that is not local.
std::string ShownSlide(const std::string& slide) { return lumavo::net::SlideAddress::Parse(slide).Shown(); }

void ReportOpenFailure(const std::string& slide, const SlideStatus& status)
{
    const std::string name = ShownSlide(slide);
    std::string line = name;
    if (!status.reason.empty()) {
        const std::string reason = lumavo::WithoutCredentials(status.reason);
        // Credentials are stripped from the reason first, and a reason that already begins with
        // "name: " is kept whole so the name is not printed twice.
        line = reason.rfind(name + ": ", 0) == 0 ? reason : name + ": " + reason;
    }
    std::fprintf(stderr, "tmaptool: cannot open %s\n", line.c_str());
}

bool LocalSlideOnly(const char* command, const std::string& slide)
{
    if (lumavo::net::SlideAddress::Parse(slide).IsLocal())
        return true;
    ReportOpenFailure(slide, SlideStatus::Fail(KV_INVALID, std::string(command) +
                                                               " reads slide files only; render reads a slide "
                                                               "from its server"));
    return false;
}
