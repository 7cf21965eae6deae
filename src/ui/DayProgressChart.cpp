/*
 * Paints a burn-up chart from one snapshot of the day. Setting the snapshot works out both ends of
 * the time axis and asks for a repaint; painting then turns times and counts into pixels through
 * one shared mapping, so the grid, the labels and the curves line up. With no planned shots or no
 * valid current time, a sentence takes the place of the plot. Curves may run past the axis, and a
 * clip cuts them there.
 */
#include "ui/DayProgressChart.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <algorithm>
#include <array>

namespace {
// Room for the legend above, the counts on the left and the times below.
constexpr qreal kLeft = 40;
constexpr qreal kRight = 12;
constexpr qreal kTop = 22;
constexpr qreal kBottom = 20;
// The axis shows at most this far ahead, so that a projection days away
// leaves the day readable.
constexpr qint64 kLongestAhead = 12 * 3600;

QColor withAlpha(QColor color, int alpha)
{
    color.setAlpha(alpha);
    return color;
}

// A step of the time axis, in minutes, that leaves room for each label.
int timeStep(qint64 spanMinutes, qreal width)
{
    // One label per 64 pixels, at least one. A width of 368 gives 5 labels; a span of 600 minutes
    // is 10 steps of 60 but 5 of 120, so the step is 120.
    const int labels = std::max(1, static_cast<int>(width / 64));
    for (const int step : {15, 30, 60, 120, 180, 240, 360, 720})
        if (spanMinutes / step <= labels)
            return step;
    return 1440;
}

int countStep(int planned, qreal height)
{
    // One grid line per 22 pixels, at least one. A height of 108 gives 4; 30 planned shots make 6
    // steps of 5 but 3 of 10, so the step is 10.
    const int lines = std::max(1, static_cast<int>(height / 22));
    for (const int step : {1, 2, 5, 10, 20, 25, 50, 100, 200, 250, 500, 1000})
        if (planned / step <= lines)
            return step;
    return 2000;
}
}  // namespace

DayProgressChart::DayProgressChart(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("dayProgressChart"));
    setAccessibleName(QStringLiteral("Shots done over the day"));
    setAccessibleDescription(objectName());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

QSize DayProgressChart::sizeHint() const
{
    return {420, 150};
}

QSize DayProgressChart::minimumSizeHint() const
{
    return {200, 100};
}

void DayProgressChart::setProgress(const day::DayProgress& progress)
{
    progress_ = progress;
    const QDateTime now = progress_.now;
    start_ = progress_.firstStretch.isValid() ? progress_.firstStretch : now.addSecs(-3600);
    // The axis reaches at least half an hour past now, and further for a later wrap, late
    // projection or last stretch. With now at 14:00, a planned wrap at 18:00 and a late projection
    // at 19:30, it ends at 19:30.
    end_ = now.addSecs(1800);
    for (const QDateTime& later : {progress_.plannedWrap, progress_.wrapLate, progress_.lastStretch})
        if (later.isValid() && later > end_)
            end_ = later;
    // The cap comes after the loop, so a projection three days off still ends the axis 12 hours
    // from now.
    end_ = std::min(end_, now.addSecs(kLongestAhead));
    setToolTip(day::progressLine(progress_));
    update();
}

int DayProgressChart::baseline() const
{
    // With 12 done, 5 of them in doneHere, the curve starts at 7 and its 5 steps bring it back to
    // 12.
    return progress_.done - static_cast<int>(progress_.doneHere.size());
}

QRectF DayProgressChart::plotArea() const
{
    // At least one pixel each way, so a widget smaller than its margins gives no negative size.
    return QRectF(kLeft, kTop, std::max<qreal>(1, width() - kLeft - kRight),
                  std::max<qreal>(1, height() - kTop - kBottom));
}

QPointF DayProgressChart::pointAt(const QDateTime& time, double shots) const
{
    const QRectF area = plotArea();
    // At least one second, so an axis without length does not divide by zero.
    const double span = std::max<qint64>(1, start_.secsTo(end_));
    // Not clamped: a time outside the axis lands outside the plot, and painting relies on its clip
    // for that.
    const double x = area.left() + area.width() * static_cast<double>(start_.secsTo(time)) / span;
    const double top = std::max(1, progress_.planned);
    const double y = area.bottom() - area.height() * shots / top;
    return {x, y};
}

void DayProgressChart::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& colours = palette();
    const QColor text = colours.color(QPalette::Text);
    const QColor done = colours.color(QPalette::Highlight);
    painter.fillRect(rect(), colours.color(QPalette::Base));
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    painter.setFont(small);
    const QFontMetrics metrics(small);
    const QRectF area = plotArea();

    if (progress_.planned == 0 || !progress_.now.isValid()) {
        painter.setPen(withAlpha(text, 160));
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("The day's progress shows once the shots are read."));
        return;
    }

    // The grid: counts on the left, times of day below.
    painter.setPen(QPen(withAlpha(text, 40), 1));
    const int planned = progress_.planned;
    const int countsEvery = countStep(planned, area.height());
    for (int count = 0; count <= planned; count += countsEvery) {
        const qreal y = pointAt(start_, count).y();
        painter.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
    }
    const qint64 spanMinutes = std::max<qint64>(1, start_.secsTo(end_) / 60);
    const int minutesEvery = timeStep(spanMinutes, area.width());
    const QDateTime midnight = start_.toLocalTime().date().startOfDay();
    // The first multiple of the step after the start, counted from local midnight, so that ticks
    // fall on round times. A start at 08:20 with a step of 60 gives (500 / 60 + 1) * 60 = 540
    // minutes, which is 09:00.
    const qint64 first = (midnight.secsTo(start_) / 60 / minutesEvery + 1) * minutesEvery;
    std::vector<QDateTime> ticks;
    for (qint64 minute = first; midnight.addSecs(minute * 60) <= end_; minute += minutesEvery)
        ticks.push_back(midnight.addSecs(minute * 60));
    for (const QDateTime& tick : ticks) {
        const qreal x = pointAt(tick, 0).x();
        painter.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
    }
    painter.setPen(withAlpha(text, 200));
    for (int count = 0; count <= planned; count += countsEvery) {
        const qreal y = pointAt(start_, count).y();
        painter.drawText(QRectF(0, y - 8, kLeft - 6, 16), Qt::AlignRight | Qt::AlignVCenter, QString::number(count));
    }
    // A planned count that is off the step gets its own label at the top edge: 33 with a step of
    // 10 shows 0, 10, 20, 30 and then 33.
    if (planned % countsEvery != 0)
        painter.drawText(QRectF(0, area.top() - 8, kLeft - 6, 16), Qt::AlignRight | Qt::AlignVCenter,
                         QString::number(planned));
    for (const QDateTime& tick : ticks) {
        const qreal x = pointAt(tick, 0).x();
        const QString label = tick.toLocalTime().time().toString(QStringLiteral("HH:mm"));
        painter.drawText(QRectF(x - 30, area.bottom() + 2, 60, kBottom - 2), Qt::AlignHCenter | Qt::AlignTop, label);
    }
    painter.setPen(QPen(withAlpha(text, 120), 1));
    painter.drawLine(area.bottomLeft(), area.bottomRight());
    painter.drawLine(area.bottomLeft(), area.topLeft());

    painter.save();
    // Lines to a wrap beyond the axis keep their true end points, and so their slope; the clip
    // cuts them at the plot. The two extra pixels keep thick strokes on the border whole.
    painter.setClipRect(area.adjusted(-2, -2, 2, 2));
    const QPointF nowPoint = pointAt(progress_.now, progress_.done);
    // Now, as a faint upright line.
    painter.setPen(QPen(withAlpha(text, 90), 1, Qt::DotLine));
    painter.drawLine(QPointF(nowPoint.x(), area.top()), QPointF(nowPoint.x(), area.bottom()));

    // The line that reaches the planned wrap from where the day began.
    const QPen planPen(withAlpha(text, 200), 1.5, Qt::DashLine);
    if (progress_.plannedWrap.isValid() && progress_.plannedWrap > start_) {
        painter.setPen(planPen);
        painter.drawLine(pointAt(start_, baseline()), pointAt(progress_.plannedWrap, planned));
    }

    // The projection from now, with the middle half of the pace as a wedge.
    const QPen projectionPen(done, 1.5, Qt::DashDotLine);
    if (progress_.wrap.isValid()) {
        const QPolygonF wedge{nowPoint, pointAt(progress_.wrapEarly, planned), pointAt(progress_.wrapLate, planned)};
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(done, 55));
        painter.drawPolygon(wedge);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(projectionPen);
        painter.drawLine(nowPoint, pointAt(progress_.wrap, planned));
    }

    // The shots done: a step at each shot finished here, on to now.
    QPainterPath steps(pointAt(start_, baseline()));
    // Each shot draws across at the old count to its finishing time, then up by one. This needs
    // doneHere in order of finishing, or the line would double back.
    int count = baseline();
    for (const day::DoneShot& shot : progress_.doneHere) {
        steps.lineTo(pointAt(shot.finishedAt, count));
        steps.lineTo(pointAt(shot.finishedAt, ++count));
    }
    // The count has reached progress_.done here, so the curve ends at nowPoint, where the
    // projection starts.
    steps.lineTo(pointAt(progress_.now, count));
    const QPen donePen(done, 2.5, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    painter.setPen(donePen);
    painter.drawPath(steps);
    // Lifts the clip, since the legend lies outside the plot.
    painter.restore();

    // The legend, above the plot.
    qreal x = area.left();
    const qreal y = kTop / 2;
    const std::array<std::pair<QPen, QString>, 3> legend{{
        {donePen, QStringLiteral("done")},
        {planPen, QStringLiteral("to the planned wrap")},
        {projectionPen, QStringLiteral("projected")},
    }};
    for (const auto& [pen, label] : legend) {
        painter.setPen(pen);
        painter.drawLine(QPointF(x, y), QPointF(x + 18, y));
        painter.setPen(withAlpha(text, 220));
        painter.drawText(QPointF(x + 22, y + metrics.ascent() / 2.0 - 1), label);
        x += 22 + metrics.horizontalAdvance(label) + 14;
    }
}
