/*
 * Checks how a wrap report becomes CSV, tab-separated text and window cells, and how a file of it
 * is written. Reports are built from shot records and capture folders held in memory, exported,
 * and read back, for CSV by Python's csv module as an independent reader. The exports keep exact
 * minutes and disarm cells that a spreadsheet would evaluate, while the window cells show names as
 * they are and minutes as minutes and seconds. Writing gives back an error text that is empty on
 * success.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <sys/resource.h>

#include <QDir>
#include <QFileInfo>

#include "support/Await.h"
#include "wrap/ReportFile.h"
#include "wrap/ReportTable.h"

namespace {
// Its texts hold what breaks a careless export: commas, quotes, both kinds of line break, a tab
// and letters outside ASCII. One folder belongs to the first shot and the other to none, which
// makes five rows from four shots.
wrap::WrapReport awkwardReport()
{
    std::vector<wrap::ShotRecord> shots = {
        {"r1", "Look 01, front", "Complete", "2.5", "Red coat, \"wool\"", ""},
        {"r2", "Line\nbreak", "", "", "first\r\nsecond", ""},
        {"r3", "Übergröße – 東京", "Shot", "1", "Tab\there", ""},
        {"r4", "\"quoted\"", "Complete", "0", "", ""},
    };
    std::vector<wrap::CaptureFolder> folders = {{"Look 01, front", 3}, {"Extra, \"B\"", 1}};
    return wrap::buildReport(shots, folders, {});
}

// Reads a CSV file with Python's csv module and gives its rows.
QList<QStringList> readWithPython(const QString& path)
{
    QProcess python;
    // With newline='' Python leaves line breaks inside fields alone, and strict=True turns bad
    // quoting into an error and so into a non-zero exit code. JSON carries the cells back without
    // a second round of CSV parsing.
    python.start("python3", {"-c",
                             "import csv, json, sys\n"
                             "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                             "    sys.stdout.write(json.dumps(list(csv.reader(f, strict=True))))\n",
                             path});
    // EXPECT and not ASSERT, because a fatal assertion can't be used in a function that returns a
    // value.
    EXPECT_TRUE(python.waitForFinished(30000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    QList<QStringList> rows;
    // The blank line of the file arrives as an empty array and becomes an empty list, which is
    // what the expected rows hold there.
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
    const QByteArray bytes = wrap::csv(report, "=Spring, \"27\"", QDate(2027, 1, 2));
    ASSERT_EQ(testing_support::await(wrap::writeReportFile(path, bytes)), "");

    // The shoot and the date as the timesheet's CSV names them, a blank line, the
    // table, then its totals: four shots, two Complete, 2.5 + 1 + 0 minutes, the
    // three captures of the one shot whose folder holds any.
    QList<QStringList> expected{{"Wrap report", "'=Spring, \"27\"", "2027-01-02"}, {}, wrap::headerCells()};
    // rowCells can serve as the expectation here because no cell of this report starts like a
    // formula; the exports would put an apostrophe before such a cell.
    for (const wrap::WrapRow& row : report.rows)
        expected << wrap::rowCells(row, wrap::MinutesAs::exact);
    expected << QStringList{"All shots", "2 of 4 Complete", "3.5", "", "3", "1 of 4 with captures"};
    ASSERT_EQ(expected.size(), 9);  // shoot, blank, header, four shots, one folder without a shot, totals
    EXPECT_EQ(readWithPython(path), expected);
    // Line ends and quoting are checked on the raw bytes, since a CSV reader hides both.
    EXPECT_TRUE(bytes.contains("\r\n\r\nShot,Status,Minutes booked,Description,Captures,Flags\r\n"));
    EXPECT_TRUE(bytes.contains("\"Red coat, \"\"wool\"\"\"")) << "quotes are doubled inside a quoted field";

    // Captures not counted: no total of them either, never a 0.
    const wrap::WrapReport uncounted = wrap::buildReport({{"r1", "Look 01", "", "1.5", "", ""}}, std::nullopt, {});
    // Without a folder list both the capture count and the count of shots with captures stay
    // blank.
    EXPECT_EQ(wrap::totalsCells(uncounted), (QStringList{"All shots", "0 of 1 Complete", "1.5", "", "", ""}));
}

TEST(ReportTable, TsvKeepsOneLinePerRowAndSixCellsPerLine)
{
    const QString text = wrap::tsv(awkwardReport());
    // Dropping empty parts removes the piece after the last line break. Six lines are left: the
    // header, four shots and the folder without a shot, with no line for totals.
    const QStringList lines = text.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 6);
    for (const QString& line : lines)
        EXPECT_EQ(line.split('\t').size(), 6) << line.toStdString();
    // The second shot. A line break in a cell becomes one space, and a carriage return with its
    // line feed also gives one, not two.
    EXPECT_EQ(lines[2].split('\t').mid(0, 4), (QStringList{"Line break", "", "", "first second"}));
}

TEST(ReportTable, AFileThatCannotBeWrittenSaysWhy)
{
    QTemporaryDir dir;
    // The folder named missing was never created, so the file can't be opened.
    const QString why = testing_support::await(wrap::writeReportFile(dir.filePath("missing/wrap.csv"), "x"));
    EXPECT_FALSE(why.isEmpty());
}

TEST(ReportTable, CellsThatASpreadsheetWouldEvaluateStartWithAnApostropheInBothExports)
{
    struct Case {
        QString cell;
        QString exported;
    };
    // A leading sign makes a cell suspect, but not if the whole cell is a number, and a sign
    // further inside does not count.
    const std::vector<Case> cases = {
        {R"(=HYPERLINK("http://x.test","y"))", R"('=HYPERLINK("http://x.test","y"))"},
        {"+1+2", "'+1+2"},
        {"-2+3", "'-2+3"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"-1.5", "-1.5"},  // a number is left a number
        {"Look = 3", "Look = 3"},
    };
    for (const Case& c : cases) {
        std::vector<wrap::ShotRecord> shots(1);
        shots[0].recordId = "r1";
        shots[0].name = c.cell;
        shots[0].status = "Complete";
        shots[0].description = c.cell;
        const wrap::WrapReport report = wrap::buildReport(shots, std::nullopt, {});

        QTemporaryDir dir;
        const QString path = dir.filePath("wrap.csv");
        const QByteArray bytes = wrap::csv(report, "Spring", QDate(2027, 1, 2));
        ASSERT_EQ(testing_support::await(wrap::writeReportFile(path, bytes)), "");
        const QList<QStringList> rows = readWithPython(path);
        ASSERT_EQ(rows.size(), 5);  // shoot, blank, header, the shot, totals
        EXPECT_EQ(rows[3][wrap::shotColumn], c.exported) << c.cell.toStdString();
        EXPECT_EQ(rows[3][wrap::descriptionColumn], c.exported) << c.cell.toStdString();

        const QStringList tsvCells = wrap::tsv(report).split('\n')[1].split('\t');
        EXPECT_EQ(tsvCells[wrap::shotColumn], c.exported) << c.cell.toStdString();
        EXPECT_EQ(tsvCells[wrap::descriptionColumn], c.exported) << c.cell.toStdString();
        // The window shows the name as it is.
        EXPECT_EQ(wrap::rowCells(report.rows[0])[wrap::shotColumn], c.cell);
    }
}

TEST(ReportTable, MinutesReadAsAPersonReadsThemInTheWindowAndExactlyInTheExports)
{
    std::vector<wrap::ShotRecord> shots(1);
    shots[0].recordId = "r1";
    shots[0].name = "Look 01";
    // 3.4166665 minutes are 204.99999 seconds. They are rounded to 205, which is 3:25; cutting off
    // would show 3:24.
    shots[0].minutes = "3.4166665";
    // The waiting update is named in the flags only; the minutes of the shot stay the record's
    // own.
    ShotUpdate waiting;
    waiting.recordId = "r1";
    waiting.minutes = "7.5";
    const wrap::WrapReport report = wrap::buildReport(shots, std::nullopt, {waiting});
    const QStringList shown = wrap::rowCells(report.rows[0]);
    EXPECT_EQ(shown[wrap::minutesColumn], "3:25");
    EXPECT_EQ(shown[wrap::flagsColumn], "not Complete; update waiting (7:30 min)");
    // The comma after the digits shows that the cell ends there, with nothing rounded or added.
    EXPECT_TRUE(wrap::csv(report, "Spring", QDate(2027, 1, 2)).contains("3.4166665,"));
    EXPECT_TRUE(wrap::tsv(report).contains("update waiting (7.5 min)"));
    // A text that is no number is never shown as 0:00.
    EXPECT_EQ(wrap::minutesText("n/a", wrap::MinutesAs::read), "n/a");
}

// A disk that fills up part way: the file may hold no more than 8 KiB.
TEST(ReportTable, AFullDiskIsAFailureAndLeavesNoFileBehind)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("wrap.csv");
    const QByteArray bytes(10168, 'x');

    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    // Going over the size limit raises SIGXFSZ, which ends the process by default. Ignored, it
    // lets the write fail with an error that can be reported.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    // Only the soft limit is lowered; the hard one stays, so the old value can be set again
    // without privileges.
    small.rlim_cur = 8192;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const QString why = testing_support::await(wrap::writeReportFile(path, bytes));
    // The limit holds for the whole process, so it is lifted right after the write and before the
    // checks.
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previous);

    EXPECT_FALSE(why.isEmpty()) << QFileInfo(path).size();
    // Hidden entries are listed too, or a temporary file with a leading dot would go unnoticed.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{})
        << "no partial file and no temporary file";
}
