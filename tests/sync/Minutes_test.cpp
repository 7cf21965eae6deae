/*
 * Pins down how tick counts and floats turn into text, how text reads back as a float, and which
 * part of a path is its last component. Each test walks a table of inputs and exact expected
 * results, and streams a value from the row so that a failure names it. The expected strings hold
 * every digit, so a change in precision, rounding or exponent form shows up here.
 */
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

#include "sync/Minutes.h"
#include "sync/PathNames.h"

TEST(Minutes, TicksBecomeMinutesInSinglePrecisionAndShortestText)
{
    // Twelve ticks make one minute. One tick is 1/12, and 0.083333336 is its shortest text as a
    // float; computed as a double it would carry more digits and fail.
    const std::vector<std::pair<int, const char*>> table = {
        {0, "0.0"},        {1, "0.083333336"}, {6, "0.5"},        {7, "0.5833333"},
        {12, "1.0"},       {13, "1.0833334"},  {30, "2.5"},       {37, "3.0833333"},
    };
    for (const auto& [ticks, text] : table)
        EXPECT_EQ(minutes::text(minutes::fromTicks(ticks)), text) << ticks;
}

TEST(Minutes, SpecialValuesAndMagnitudesFollowTheShortestFloatConvention)
{
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<std::pair<float, const char*>> table = {
        {std::nanf(""), "nan"}, {inf, "inf"},          {-inf, "-inf"},          {5.0f, "5.0"},
        {0.0001f, "0.0001"},    {0.00001f, "1e-05"},   {16777215.0f, "16777215.0"},
        {16777216.0f, "1.6777216e+07"}, {1e20f, "1e+20"}, {-2.5f, "-2.5"},
    };
    for (const auto& [value, text] : table)
        EXPECT_EQ(minutes::text(value), text) << text;
}

TEST(Minutes, OnlyAWholeAsciiNumberReads)
{
    // Text that does not read gives 0.0, so a caller cannot tell it from a real zero.
    const std::vector<std::pair<QString, float>> table = {
        {"2.5", 2.5f},   {"5.0", 5.0f},     {"1e3", 1000.0f}, {"-1.5", -1.5f}, {"2,5", 0.0f},
        {" 2.5", 0.0f},  {"2.5 ", 0.0f},    {"2.5\n", 0.0f},  {"", 0.0f},      {"abc", 0.0f},
        {"2.5min", 0.0f}, {QString::fromUtf8("２.５"), 0.0f}, {QString::fromUtf8("2.5\u00a0"), 0.0f},
    };
    for (const auto& [text, value] : table)
        EXPECT_EQ(minutes::read(text), value) << text.toStdString();
    EXPECT_TRUE(std::isinf(minutes::read("inf")));
}

TEST(Minutes, PeopleReadMinutesAndSecondsRoundedToTheSecond)
{
    // 0.9999 minutes is 59.994 seconds, which rounds to 60 and carries to 1:00. -0.001 rounds to
    // zero and loses its sign.
    const std::vector<std::pair<float, const char*>> table = {
        {0.0f, "0:00"},   {3.4166665f, "3:25"}, {minutes::fromTicks(1), "0:05"}, {0.9999f, "1:00"},
        {125.0f, "125:00"}, {-0.5f, "-0:30"},   {-0.001f, "0:00"},   {std::nanf(""), "nan"},
    };
    for (const auto& [value, text] : table)
        EXPECT_EQ(minutes::forPeople(value), text) << text;
}

TEST(PathNames, TheLastComponentIgnoresTrailingSlashes)
{
    const std::vector<std::pair<QString, QString>> table = {
        {"/Volumes/Shoot/Capture/Look 07/", "Look 07"},
        {"/Volumes/Shoot/Capture/Look 07", "Look 07"},
        {"/Volumes/Shoot/Capture/Look 07///", "Look 07"},
        {"Look 07", "Look 07"},
        {"/", "/"},
        {"", ""},
    };
    for (const auto& [path, name] : table)
        EXPECT_EQ(lastPathComponent(path), name) << path.toStdString();
}
