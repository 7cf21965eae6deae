/*
 * Turns a report into rows of texts and joins those into CSV or tab-separated text. rowCells is
 * the one source of a row's cells for the window and both exports; its MinutesAs argument alone
 * decides how minutes are written. Each exported cell passes through neutralised first and is then
 * quoted for CSV or flattened for tabs.
 */
#include "wrap/ReportTable.h"

#include <QRegularExpression>
#include <algorithm>

#include "sync/Minutes.h"

namespace wrap {
namespace {
// A spreadsheet evaluates a cell that starts like a formula, quoted or not;
// names and descriptions come from the back office, so such a cell is made
// text by a leading apostrophe. A plain number ("-1.5") stays a number.
QString neutralised(const QString& cell)
{
    static const QRegularExpression formulaStart(QStringLiteral("^[=+\\-@\t\r]"));
    static const QRegularExpression plainNumber(QStringLiteral("^[+-]?[0-9]+(\\.[0-9]+)?$"));
    // "-1.5" matches both patterns and is left alone; "-5 looks" matches only the first and
    // becomes "'-5 looks".
    if (!cell.contains(formulaStart) || cell.contains(plainNumber))
        return cell;
    return QLatin1Char('\'') + cell;
}

}  // namespace

QString csvField(const QString& text)
{
    static const QRegularExpression special(QStringLiteral("[\",\r\n]"));
    // The apostrophe goes in before the quoting, so it lands inside the quotes: =A1,"x" becomes
    // "'=A1,""x""".
    const QString cell = neutralised(text);
    if (!cell.contains(special))
        return cell;
    QString quoted = cell;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

namespace {
QString tsvField(const QString& cell)
{
    // The CR LF pair is tried first, so a Windows line break becomes one space, not two.
    static const QRegularExpression breaks(QStringLiteral("\r\n|[\t\r\n]"));
    QString flat = neutralised(cell);
    flat.replace(breaks, QStringLiteral(" "));
    return flat;
}

template <typename Field>
QString joined(const QStringList& cells, QChar separator, Field field)
{
    QStringList out;
    for (const QString& cell : cells)
        out << field(cell);
    return out.join(separator);
}
}  // namespace

QString csvLine(const QStringList& cells)
{
    return joined(cells, QLatin1Char(','), csvField) + QStringLiteral("\r\n");
}

QStringList headerCells()
{
    return {QStringLiteral("Shot"),        QStringLiteral("Status"),   QStringLiteral("Minutes booked"),
            QStringLiteral("Description"), QStringLiteral("Captures"), QStringLiteral("Flags")};
}

// The order must follow Column and headerCells, as the window sizes its columns by those numbers.
// Captures that were not counted give an empty cell, not "0".
QStringList rowCells(const WrapRow& row, MinutesAs as)
{
    return {row.name,
            row.status,
            minutesText(row.minutes, as),
            row.description,
            row.captures ? QString::number(*row.captures) : QString(),
            flagTexts(row, as).join(QStringLiteral("; "))};
}

std::vector<TableRow> tableRows(const WrapReport& report)
{
    std::vector<TableRow> rows;
    rows.reserve(report.rows.size());
    for (const WrapRow& row : report.rows)
        rows.push_back({rowCells(row), row.isShot});
    return rows;
}

QStringList totalsCells(const WrapReport& report)
{
    const Totals& totals = report.totals;
    // One row with a count is enough to show that the folders were counted. With none, as in a
    // report without rows, the capture cells stay empty. The cells line up with the columns of
    // headerCells.
    const bool counted = std::any_of(report.rows.begin(), report.rows.end(),
                                     [](const WrapRow& row) { return row.captures.has_value(); });
    return {QStringLiteral("All shots"),
            QStringLiteral("%1 of %2 Complete").arg(totals.complete).arg(totals.shots),
            minutes::text(totals.minutes),
            QString(),
            counted ? QString::number(totals.captures) : QString(),
            counted ? QStringLiteral("%1 of %2 with captures").arg(totals.withCaptures).arg(totals.shots) : QString()};
}

QByteArray csv(const WrapReport& report, const QString& shootName, const QDate& date)
{
    QString text = csvLine({QStringLiteral("Wrap report"), shootName, date.toString(Qt::ISODate)});
    text += QStringLiteral("\r\n") + csvLine(headerCells());
    // The exact minutes are asked for here, since the default would write the window's reading
    // form.
    for (const WrapRow& row : report.rows)
        text += csvLine(rowCells(row, MinutesAs::exact));
    text += csvLine(totalsCells(report));
    return text.toUtf8();
}

QString tsv(const WrapReport& report)
{
    QString text = joined(headerCells(), QLatin1Char('\t'), tsvField) + QLatin1Char('\n');
    for (const WrapRow& row : report.rows)
        text += joined(rowCells(row, MinutesAs::exact), QLatin1Char('\t'), tsvField) + QLatin1Char('\n');
    return text;
}

}  // namespace wrap
