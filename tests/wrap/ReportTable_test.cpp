#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include "support/Await.h"
#include "wrap/ReportFile.h"
#include "wrap/ReportTable.h"

namespace {
wrap::WrapReport awkwardReport()
{
    std::vector<wrap::ShotRecord> shots = {
        {"r1", "Look 01, front", "Complete", "2.5", "Red coat, \"wool\""},
        {"r2", "Line\nbreak", "", "", "first\r\nsecond"},
        {"r3", "Übergröße – 東京", "Shot", "1", "Tab\there"},
        {"r4", "\"quoted\"", "Complete", "0", ""},
    };
    std::vector<wrap::CaptureFolder> folders = {{"Look 01, front", 3}, {"Extra, \"B\"", 1}};
    return wrap::buildReport(shots, folders, {});
}

// Reads a CSV file with Python's csv module and gives its rows.
QList<QStringList> readWithPython(const QString& path)
{
    QProcess python;
    python.start("python3", {"-c",
                             "import csv, json, sys\n"
                             "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                             "    sys.stdout.write(json.dumps(list(csv.reader(f, strict=True))))\n",
                             path});
    EXPECT_TRUE(python.waitForFinished(30000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    QList<QStringList> rows;
    for (const QJsonValue& row : QJsonDocument::fromJson(python.readAllStandardOutput()).array())
        rows << row.toVariant().toStringList();
    return rows;
}
}  // namespace

TEST(ReportTable, CsvSurvivesARoundTripThroughPythonsCsvModule)
{
    const wrap::WrapReport report = awkwardReport();
    QTemporaryDir dir;
    const QString path = dir.filePath("wrap.csv");
    const QByteArray bytes = wrap::csv(report);
    ASSERT_EQ(testing_support::await(wrap::writeReportFile(path, bytes)), "");

    QList<QStringList> expected{wrap::headerCells()};
    for (const wrap::WrapRow& row : report.rows)
        expected << wrap::rowCells(row);
    ASSERT_EQ(expected.size(), 6);  // header, four shots, one folder without a shot
    EXPECT_EQ(readWithPython(path), expected);
    EXPECT_TRUE(bytes.startsWith("Shot,Status,Minutes booked,Description,Captures,Flags\r\n"));
    EXPECT_TRUE(bytes.contains("\"Red coat, \"\"wool\"\"\"")) << "quotes are doubled inside a quoted field";
}

TEST(ReportTable, TsvKeepsOneLinePerRowAndSixCellsPerLine)
{
    const QString text = wrap::tsv(awkwardReport());
    const QStringList lines = text.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 6);
    for (const QString& line : lines)
        EXPECT_EQ(line.split('\t').size(), 6) << line.toStdString();
    EXPECT_EQ(lines[2].split('\t').mid(0, 4), (QStringList{"Line break", "", "", "first second"}));
}

TEST(ReportTable, AFileThatCannotBeWrittenSaysWhy)
{
    QTemporaryDir dir;
    const QString why = testing_support::await(wrap::writeReportFile(dir.filePath("missing/wrap.csv"), "x"));
    EXPECT_FALSE(why.isEmpty());
}
