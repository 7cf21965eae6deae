#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <optional>

#include "ui/WidgetAlerts.h"

class QWidget;

// An export of a window: the save panel, then the bytes written in full or
// not at all. The path written; nothing when the panel was cancelled, the
// window went meanwhile, or the write failed (an alert titled failureTitle
// then says why).
QCoro::Task<std::optional<QString>> exportToFile(QWidget* window, Dialogs::SavePanel panel, QByteArray bytes,
                                                 QString failureTitle);
