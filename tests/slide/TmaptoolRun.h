#pragma once
// Running "tmaptool render" from a test and reading the picture it wrote.

#include "platform/Dib.h"

#include "TmapTestFiles.h"

#include <QImage>
#include <QString>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>

namespace tmaptoolrun {

struct ToolRun {
    int exitCode = -1;
    std::string err;
};

// Runs "tmaptool render" with args (quoted as the shell needs), keeping
// its error output in dir; prefix (a command such as prlimit, with its
// arguments) runs the tool when it is not empty.
inline ToolRun Render(const testfiles::TempDir& dir, const std::string& args, const std::string& prefix = {})
{
    const std::string err = dir.Path("stderr.txt");
    const std::string command =
        prefix + (prefix.empty() ? "" : " ") + "'" + TMAPTOOL_PATH + "' render " + args + " >/dev/null 2>'" + err + "'";
    const int status = std::system(command.c_str());
    ToolRun r;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const std::vector<uint8_t> e = testfiles::ReadAll(err);
    r.err.assign(e.begin(), e.end());
    return r;
}

// The picture file as a CDib (24-bit, BGR).
inline CDib Load(const std::string& path)
{
    QImage image(QString::fromStdString(path));
    image = image.convertToFormat(QImage::Format_BGR888);
    CDib dib(image.width(), image.height(), 24);
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(dib.GetRow(y), image.constScanLine(y), static_cast<size_t>(image.width()) * 3);
    return dib;
}

}  // namespace tmaptoolrun
