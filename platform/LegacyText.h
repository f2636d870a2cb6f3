#pragma once
// Text files of the program are UTF-8. Files written by older programs are
// in a legacy 8-bit code page; their text is decoded from that code page
// instead of being lost.

#include <QByteArray>
#include <QString>

namespace lumavo::platform {

// The legacy code page: LUMAVO_LEGACY_CODEPAGE when set to a name the
// system knows, else GB18030.
QByteArray LegacyCodePage();

// `bytes` as UTF-8 when they are valid UTF-8, else decoded from the legacy
// code page (Latin-1 when that code page is unavailable, so no byte is
// dropped).
QString DecodeLocalText(const QByteArray& bytes);

}  // namespace lumavo::platform
