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

    for (const bool layoutA : {false, true})
        for (const bool knownB : {false, true})
            if (const auto read = backoffice::readShotRecords(value, layoutA, knownB))
                for (const backoffice::ShotRecordValues& record : *read)
                    if (layoutA && record.keywordText.contains(QLatin1Char(' ')))
                        __builtin_trap();  // layout A's keyword text has no spaces left
    (void)backoffice::description(value);
    return 0;
}
