#pragma once

#include <QImage>
#include <QString>
#include <optional>

namespace testing_support {
// What zbar reads from the image, through a PNG file as a phone's camera app
// would get it; nothing when it finds no code.
std::optional<QString> decoded(const QImage& image);
}  // namespace testing_support
