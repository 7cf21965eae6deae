#include "sync/Minutes.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace minutes {

float fromTicks(int ticks)
{
    return static_cast<float>(ticks) * 5.0f / 60.0f;
}

QString text(float value)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");

    char buffer[64];
    const float magnitude = std::fabs(value);
    // Below 1e-4 and from 2^24 on, where a float stops holding every integer,
    // the exponent form is the shorter and the conventional one.
    const bool exponent = magnitude != 0.0f && (magnitude < 1e-4f || magnitude >= 16777216.0f);
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                      exponent ? std::chars_format::scientific : std::chars_format::fixed);
    QString out = QString::fromLatin1(buffer, static_cast<int>(result.ptr - buffer));
    if (!exponent && !out.contains(QLatin1Char('.')))
        out += QStringLiteral(".0");
    return out;
}

float read(const QString& text)
{
    if (text.isEmpty())
        return 0.0f;
    for (const QChar c : text)
        if (c.unicode() > 0x7f || c.isSpace() || c.unicode() == 0)
            return 0.0f;
    static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", nullptr);
    const QByteArray ascii = text.toLatin1();
    char* end = nullptr;
    const float value = strtof_l(ascii.constData(), &end, cLocale);
    if (end == ascii.constData() || *end != '\0')
        return 0.0f;
    return value;
}

}  // namespace minutes
