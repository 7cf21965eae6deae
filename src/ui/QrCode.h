#pragma once

#include <QImage>
#include <QString>

namespace ui {

// The text (such as the counter's "192.0.2.10:1818") as a QR code: black
// modules of modulePixels square pixels on white, surrounded by a white quiet
// zone of quietModules modules on every side, which readers need to find the
// code. A null image when the text cannot be encoded (empty, or too long).
QImage qrCodeImage(const QString& text, int modulePixels = 8, int quietModules = 4);

}  // namespace ui
