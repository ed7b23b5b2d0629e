// Feeds arbitrary bytes to the Jet reader as a whole .mdb file. Besides the
// sanitizers' checks: every contact handed over has its text as valid UTF-8,
// and a file that is read whole has exactly as many contacts as it says;
// with --salvage's reading too.
#include "JetContacts.h"
#include "Utf8.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {
const std::string& Scratch()
{
    static const std::string path = "/tmp/fuzz-jet-" + std::to_string(::getpid()) + ".mdb";
    return path;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FILE* file = std::fopen(Scratch().c_str(), "wb");
    if (!file)
        std::abort();
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    for (const JetDamage damage : {JetDamage::Refuse, JetDamage::Salvage}) {
        std::int64_t seen = 0;
        try {
            const JetTableInfo info = ReadJetContacts(
                Scratch(),
                [&seen](const JetContact& contact) {
                    ++seen;
                    for (const auto* text : {&contact.ConName, &contact.ContactNo})
                        if (*text && !Utf8CodePoints(**text))
                            std::abort();
                },
                damage);
            if (info.rows != seen || (damage == JetDamage::Refuse && info.rows != info.stored))
                std::abort();
        } catch (const JetError&) {
            // a refusal is a fine answer to a damaged file
        }
    }
    return 0;
}
