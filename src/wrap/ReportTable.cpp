#include "wrap/ReportTable.h"

#include <QRegularExpression>

namespace wrap {
namespace {
// A spreadsheet evaluates a cell that starts like a formula, quoted or not;
// names and descriptions come from the back office, so such a cell is made
// text by a leading apostrophe. A plain number ("-1.5") stays a number.
QString neutralised(const QString& cell)
{
    static const QRegularExpression formulaStart(QStringLiteral("^[=+\\-@\t\r]"));
    static const QRegularExpression plainNumber(QStringLiteral("^[+-]?[0-9]+(\\.[0-9]+)?$"));
    if (!cell.contains(formulaStart) || cell.contains(plainNumber))
        return cell;
    return QLatin1Char('\'') + cell;
}

}  // namespace

QString csvField(const QString& text)
{
    static const QRegularExpression special(QStringLiteral("[\",\r\n]"));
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

QStringList rowCells(const WrapRow& row, MinutesAs as)
{
    return {row.name,
            row.status,
            minutesText(row.minutes, as),
            row.description,
            row.captures ? QString::number(*row.captures) : QString(),
            flagTexts(row, as).join(QStringLiteral("; "))};
}

QByteArray csv(const WrapReport& report)
{
    QString text = joined(headerCells(), QLatin1Char(','), csvField) + QStringLiteral("\r\n");
    for (const WrapRow& row : report.rows)
        text += joined(rowCells(row, MinutesAs::exact), QLatin1Char(','), csvField) + QStringLiteral("\r\n");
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
