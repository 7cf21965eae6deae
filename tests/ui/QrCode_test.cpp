/*
 * Checks the generated QR images from outside: by reading them back with the zbarimg program, by
 * probing pixels of the border and corners, and by asking for codes that cannot be made. The
 * module size and quiet zone passed in determine the image's geometry.
 */
#include <QStandardPaths>
#include <gtest/gtest.h>

#include "support/QrDecode.h"
#include "ui/QrCode.h"

using testing_support::decoded;

namespace {
// Splits grey levels near the middle, so the checks do not depend on exact black and white values.
bool isLight(const QImage& image, int x, int y) { return qGray(image.pixel(x, y)) > 128; }
}  // namespace

TEST(QrCode, DecodesToTheAddressItWasMadeFrom)
{
    // A missing program fails the test instead of skipping it, so the round trip cannot go
    // unchecked unnoticed.
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty())
        << "zbarimg (zbar-tools) is needed to read the codes back";
    struct Case {
        const char* text;
        int modulePixels;
    };
    for (const Case& c : std::vector<Case>{{"192.0.2.10:1818", 8},
                                           {"10.0.0.1:1818", 3},
                                           {"255.255.255.255:1818", 2},
                                           {"Running on 198.51.100.203 port 1818", 5}}) {
        SCOPED_TRACE(c.text);
        const QImage image = ui::qrCodeImage(QString::fromLatin1(c.text), c.modulePixels);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(decoded(image), QString::fromLatin1(c.text));
    }
}

TEST(QrCode, TheCodeSitsInAWhiteQuietZone)
{
    // The border is 6 * 4 = 24 pixels on each side. A 21-module code gives (21 + 8) * 6 = 174
    // pixels, and 174 / 6 - 8 leads back to 21.
    const int pixels = 6, quiet = 4, border = pixels * quiet;
    const QImage image = ui::qrCodeImage(QStringLiteral("192.0.2.10:1818"), pixels, quiet);
    ASSERT_FALSE(image.isNull());
    ASSERT_EQ(image.width(), image.height());
    // A code is 21 modules wide, and 4 more for each version above the first.
    const int modules = image.width() / pixels - 2 * quiet;
    EXPECT_EQ(image.width() % pixels, 0);
    EXPECT_EQ((modules - 21) % 4, 0) << modules;
    // Walks all four borders at once: i runs along an edge, d goes inward from it.
    for (int i = 0; i < image.width(); ++i)
        for (int d = 0; d < border; ++d) {
            const int far = image.width() - 1 - d;
            ASSERT_TRUE(isLight(image, i, d) && isLight(image, i, far) && isLight(image, d, i) &&
                        isLight(image, far, i))
                << "a dark pixel in the quiet zone, " << i << " along, " << d << " in";
        }
    // The corners of the code itself are the dark rims of its finder patterns.
    const int last = image.width() - border - 1;
    // Three corners only: a QR code has no finder pattern at the bottom right, so that corner may
    // be light.
    EXPECT_FALSE(isLight(image, border, border));
    EXPECT_FALSE(isLight(image, last, border));
    EXPECT_FALSE(isLight(image, border, last));
    // Without a quiet zone the code starts at the edge.
    EXPECT_FALSE(isLight(ui::qrCodeImage(QStringLiteral("192.0.2.10:1818"), pixels, 0), 0, 0));
}

TEST(QrCode, TextThatCannotBeEncodedGivesANullImage)
{
    EXPECT_TRUE(ui::qrCodeImage(QString()).isNull());
    EXPECT_TRUE(ui::qrCodeImage(QString(3000, QLatin1Char('x'))).isNull());  // beyond the largest code
    // A module size of zero would leave no pixels to draw.
    EXPECT_TRUE(ui::qrCodeImage(QStringLiteral("192.0.2.10:1818"), 0).isNull());
}
