#pragma once
// How tmaptool's commands name the slide they were given and say why it
// was not opened. A slide argument is taken apart as the program takes
// its command line apart (lumavo::net::SlideAddress): a local path, an
// http:// URL or an ftp:// URL. No message names a user name or password.

#include "slide/KvTypes.h"

#include <string>

// The slide as a message names it: a local path as given, a remote address
// without its login; control characters written as escapes ("\n").
std::string ShownSlide(const std::string& slide);

// "tmaptool: cannot open SLIDE: reason" on stderr; a reason that begins
// with the slide's name already says which slide, so it is not named twice.
void ReportOpenFailure(const std::string& slide, const SlideStatus& status);

// For the commands that read slide files only (all but render): true for
// a local slide; for a remote one, says so and gives false.
bool LocalSlideOnly(const char* command, const std::string& slide);
