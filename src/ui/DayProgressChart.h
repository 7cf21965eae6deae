#pragma once

#include <QDateTime>
#include <QPointF>
#include <QRectF>
#include <QWidget>

#include "day/DayProgress.h"

// A burn-up of the shoot's day: the shots done over the day (a step at each
// shot this station finished; the shots done before today or on another set
// are where the line starts), the line from the day's start to the planned
// wrap, and the projection from now with its range. Drawn in the palette's
// colours, so it follows light and dark mode.
class DayProgressChart : public QWidget {
    Q_OBJECT
public:
    explicit DayProgressChart(QWidget* parent = nullptr);

    void setProgress(const day::DayProgress& progress);

    // Where a moment and a count of shots are drawn, in the widget's coordinates.
    QPointF pointAt(const QDateTime& time, double shots) const;
    // The moment the axis begins and ends at.
    QDateTime axisStart() const { return start_; }
    QDateTime axisEnd() const { return end_; }
    QRectF plotArea() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The shots done before the first one finished here today.
    int baseline() const;

    day::DayProgress progress_;
    QDateTime start_;
    QDateTime end_;
};
