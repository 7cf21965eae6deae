#pragma once

#include <QString>
#include <optional>

// A shot's duration: ticks of 5 seconds, in minutes, in single precision.
namespace minutes {

// ticks × 5.0 ÷ 60.0, both steps in single precision.
float fromTicks(int ticks);

// The shortest text that reads back as the same float, with at least one digit
// after the point ("0.083333336", "5.0"); "nan", "inf", "-inf"; the exponent
// form for very small and very large magnitudes ("1e-05", "1.6777216e+07").
QString text(float value);

// A duration as a person reads it: minutes and seconds, rounded to the
// second ("3:25" for 3.4166665, "0:05", "125:00"). Values that are not
// finite come back as text() gives them.
QString forPeople(float value);

// The whole text must be a number that strtof accepts in the "C" locale, with
// no white space and only ASCII characters; anything else reads as 0.
float read(const QString& text);
// The same reading, telling a text that is no number (nothing) from "0".
std::optional<float> parse(const QString& text);

}  // namespace minutes
