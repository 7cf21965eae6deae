#include "sync/Minutes.h"

#include <locale.h>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#ifdef __APPLE__
// Apple declares strtof_l and newlocale's locale_t functions here only.
#include <xlocale.h>
#endif

// Float std::to_chars comes with macOS 13.3 in Apple's libc++; the bundle's
// deployment target (CMakeLists.txt) must not go below it.
#if defined(__ENVIRONMENT_MAC_OS_X_VERSION_MIN_REQUIRED__) && __ENVIRONMENT_MAC_OS_X_VERSION_MIN_REQUIRED__ < 130300
#error "minutes::text needs float std::to_chars: set CMAKE_OSX_DEPLOYMENT_TARGET to 13.3 or later"
#endif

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

QString forPeople(float value)
{
    if (!std::isfinite(value))
        return text(value);
    const long long seconds = std::llround(std::fabs(static_cast<double>(value)) * 60.0);
    const QString sign = value < 0 && seconds > 0 ? QStringLiteral("-") : QString();
    return sign + QString::number(seconds / 60) + QLatin1Char(':') +
           QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

std::optional<float> parse(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    for (const QChar c : text)
        if (c.unicode() > 0x7f || c.isSpace() || c.unicode() == 0)
            return std::nullopt;
    static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", nullptr);
    const QByteArray ascii = text.toLatin1();
    char* end = nullptr;
    const float value = strtof_l(ascii.constData(), &end, cLocale);
    if (end == ascii.constData() || *end != '\0')
        return std::nullopt;
    return value;
}

float read(const QString& text)
{
    return parse(text).value_or(0.0f);
}

}  // namespace minutes
