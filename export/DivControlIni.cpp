// "DivControl.ini": the settings of Divide Image.

#include "export/TileExport.h"

#include "platform/LegacyText.h"

#include <QByteArray>
#include <QStandardPaths>
#include <QString>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <system_error>

namespace {

constexpr size_t kIniMaxBytes = 65536;
// ".exe" is looked for only this close behind "Exec=".
constexpr size_t kExeSearchLimit = 200;
// Longest program path taken.
constexpr size_t kProgramMaxChars = 4095;

std::string_view SkipBlanks(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    return text;
}

// The integer at the start of text (blanks and a sign allowed before the
// digits). False when there are no digits or the value overflows.
bool LeadingInt(std::string_view text, int& out)
{
    text = SkipBlanks(text);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    int value = 0;
    const auto res = std::from_chars(text.data(), text.data() + text.size(), value);
    if (res.ec != std::errc())
        return false;
    out = value;
    return true;
}

bool LeadingDecimal(std::string_view text, double& out)
{
    text = SkipBlanks(text);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    double value = 0.0;
    const auto res = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (res.ec != std::errc())
        return false;
    out = value;
    return true;
}

// The text after the first key found in section (searched from the
// section's start); npos when the key does not occur.
size_t FindValue(std::string_view section, std::string_view key)
{
    const size_t at = section.find(key);
    return at == std::string_view::npos ? at : at + key.size();
}

void ReadIntKey(std::string_view section, std::string_view key, int low, int high, int& value)
{
    const size_t at = FindValue(section, key);
    int v = 0;
    if (at != std::string_view::npos && LeadingInt(section.substr(at), v) && v >= low && v <= high)
        value = v;
}

std::string ProgramFrom(std::string_view value)
{
    const size_t end = value.find_first_of("\r\n");
    std::string_view line = value.substr(0, end);
    const size_t exe = line.find(".exe");
    if (exe != std::string_view::npos && exe < kExeSearchLimit)
        line = line.substr(0, exe + 4);
    line = SkipBlanks(line);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
        line.remove_suffix(1);
    if (line.size() >= 2 && line.front() == '"' && line.back() == '"')
        line = line.substr(1, line.size() - 2);
    else if (!line.empty() && line.front() == '"')
        line.remove_prefix(1);  // a quoted path cut after its ".exe"
    if (line.size() > kProgramMaxChars)
        return {};
    // The file may come from an older program, in the legacy code page.
    const QByteArray bytes(line.data(), static_cast<qsizetype>(line.size()));
    return lumavo::platform::DecodeLocalText(bytes).toStdString();
}

}  // namespace

int ScaleFromMagnification(double magnification)
{
    // The exact product of the value as read and 1000, truncated: 2.3 is
    // read as 2.29999999999999982..., so it gives 2299 although the
    // product rounded to a double is 2300. The rounding error of the
    // product tells whether it was rounded up onto a whole number.
    if (!(magnification > 0.0 && magnification < 2e6))
        return 0;
    const double product = magnification * 1000.0;
    const double error = std::fma(magnification, 1000.0, -product);
    auto scale = static_cast<int>(product);
    if (error < 0.0 && product == std::floor(product))
        --scale;
    return scale;
}

std::string DivControlIniPath()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    return (dir + QStringLiteral("/DivControl.ini")).toStdString();
}

void ParseDivControlText(std::string_view text, DivControlSettings& settings)
{
    const size_t nul = text.find('\0');
    if (nul != std::string_view::npos)
        text = text.substr(0, nul);

    size_t at = text.find("[DivSize]");
    if (at != std::string_view::npos) {
        const std::string_view section = text.substr(at);
        // A side of 0 or less is taken: a width of 0 asks for the pyramid.
        ReadIntKey(section, "Width=", INT_MIN, tileexport::kMaxTileSide, settings.tileWidth);
        ReadIntKey(section, "Height=", INT_MIN, tileexport::kMaxTileSide, settings.tileHeight);
        ReadIntKey(section, "Rate=", 1, 100, settings.quality);
    }

    at = text.find("[ZoomSize]");
    if (at != std::string_view::npos) {
        const std::string_view section = text.substr(at);
        for (int k = 1; k <= 7; ++k) {
            char key[16];
            std::snprintf(key, sizeof key, "Size%d=", k);
            const size_t value = FindValue(section, key);
            double v = 0.0;
            if (value == std::string_view::npos || !LeadingDecimal(section.substr(value), v))
                continue;
            if (!(v >= 0.1 && v <= 100.0))
                continue;
            settings.scales[static_cast<size_t>(k - 1)] = ScaleFromMagnification(v);
        }
    }

    at = text.find("[Application]");
    if (at != std::string_view::npos) {
        const std::string_view section = text.substr(at);
        const size_t value = FindValue(section, "Exec=");
        if (value != std::string_view::npos) {
            std::string program = ProgramFrom(section.substr(value));
            if (!program.empty())
                settings.program = std::move(program);
        }
    }
}

bool ReadDivControlIni(const std::string& path, DivControlSettings& settings, std::string* why)
{
    const auto fail = [&](const std::string& reason) {
        if (why)
            *why = path + ": " + reason;
        return false;
    };
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return fail(errno != 0 ? std::generic_category().message(errno) : std::string("cannot be opened"));
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0)
        return fail("not a file that can be read");  // a folder
    in.seekg(0, std::ios::beg);
    const size_t want = std::min<size_t>(static_cast<size_t>(size), kIniMaxBytes);
    std::string text(want, '\0');
    in.read(text.data(), static_cast<std::streamsize>(want));
    if (static_cast<size_t>(in.gcount()) != want)
        return fail("cannot be read completely");
    ParseDivControlText(text, settings);
    return true;
}
