#include "platform/LegacyText.h"

#include <QStringDecoder>

namespace lumavo::platform {

QByteArray LegacyCodePage()
{
    const QByteArray chosen = qgetenv("LUMAVO_LEGACY_CODEPAGE");
    if (!chosen.isEmpty() && QStringDecoder(chosen.constData()).isValid())
        return chosen;
    return QByteArrayLiteral("GB18030");
}

QString DecodeLocalText(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    QStringDecoder legacy(LegacyCodePage().constData());
    if (legacy.isValid()) {
        text = legacy.decode(bytes);
        if (!legacy.hasError())
            return text;
    }
    return QString::fromLatin1(bytes);
}

}  // namespace lumavo::platform
