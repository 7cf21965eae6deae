// Feeds arbitrary bytes to the back-office reply readers, as a reply body
// would reach them: parsed first, then read by every owner's reader in both
// shot-record layouts.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "backoffice/Json.h"
#include "backoffice/ReplyReaders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const BackOfficeReply reply = backoffice::parseReply(body);
    if (!reply.ok())
        return 0;
    const backoffice::Value& value = *reply.value;

    const backoffice::LoginReading login = backoffice::readLogin(value);
    if (login.userDescription.empty())
        __builtin_trap();  // a description always renders something, "null" at least
    (void)backoffice::readShoots(value);

    // Match against a fixed folder name and against a name from the reply
    // itself, so that matching records are reached too.
    QString captureDir = QStringLiteral("Look 01");
    for (int pass = 0; pass < 2; ++pass) {
        for (const bool layoutA : {false, true}) {
            const backoffice::ShotDetailsReading details = backoffice::readShotDetails(value, captureDir, layoutA);
            (void)backoffice::readShotKeywords(value, captureDir, layoutA);
            for (const QString& name : details.names)
                if (name.isEmpty())
                    __builtin_trap();  // empty names are never listed
            if (pass == 0 && !details.names.isEmpty())
                captureDir = details.names.first();
        }
    }
    (void)backoffice::description(value);
    return 0;
}
