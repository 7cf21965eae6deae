#include "ui/QrCode.h"

#include <qrencode.h>

#include <algorithm>
#include <memory>

namespace ui {

QImage qrCodeImage(const QString& text, int modulePixels, int quietModules)
{
    if (text.isEmpty() || modulePixels < 1 || quietModules < 0)
        return {};
    const QByteArray bytes = text.toUtf8();
    // Byte mode keeps the text exactly as given; level M survives a smudged
    // or partly covered screen.
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString8bit(bytes.constData(), 0, QR_ECLEVEL_M), &QRcode_free);
    if (!code)
        return {};

    const int modules = code->width + 2 * quietModules;
    QImage image(modules * modulePixels, modules * modulePixels, QImage::Format_Grayscale8);
    image.fill(Qt::white);
    for (int y = 0; y < code->width; ++y) {
        for (int x = 0; x < code->width; ++x) {
            // The low bit of each module tells dark from light.
            if (!(code->data[y * code->width + x] & 1))
                continue;
            const int left = (x + quietModules) * modulePixels;
            const int top = (y + quietModules) * modulePixels;
            for (int row = top; row < top + modulePixels; ++row)
                std::fill_n(image.scanLine(row) + left, modulePixels, uchar(0));
        }
    }
    return image;
}

}  // namespace ui
