// morlidan-migrate [--settings] SOURCE TARGET: brings the contacts of an
// Access (.mdb) contact file over to a new contact file for Morlidan.
#include "Migration.h"

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
const char* const kUsage = "usage: morlidan-migrate [--settings] [--salvage] SOURCE.mdb TARGET.db\n"
                           "  copies every contact of SOURCE's tblContacts, with its IDNo, into a new\n"
                           "  contact file TARGET (never overwritten); SOURCE is only read. A damaged\n"
                           "  SOURCE is refused.\n"
                           "  --settings  also point AppConfig.ini in TARGET's folder at TARGET\n"
                           "              (the old one is kept as AppConfig.ini.bak, or the next\n"
                           "              free AppConfig.ini.bak.N when that exists)\n"
                           "  --salvage   from a damaged SOURCE, bring over the contacts that can be\n"
                           "              read, and say how many of how many came over\n";
}

int main(int argc, char** argv)
{
    std::vector<std::string> files;
    MigrationOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (argument == "--version") {
            std::printf("morlidan-migrate %s\n", MORLIDAN_VERSION);
            return 0;
        }
        if (argument == "--settings")
            options.settings = true;
        else if (argument == "--salvage")
            options.salvage = true;
        else if (!argument.empty() && argument[0] == '-')
            files.push_back({}); // an unknown option: wrong usage below
        else
            files.push_back(argument);
    }
    if (files.size() != 2 || files[0].empty() || files[1].empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }

    // A count that moves, for a person watching; nothing when logged.
    const bool watched = ::isatty(STDERR_FILENO);
    bool counting = false; // the count is on the terminal's line, to be wiped before the next message
    auto wipe = [&counting] {
        if (counting)
            std::fputs("\r\033[K", stderr);
        counting = false;
    };
    if (const std::optional<std::filesystem::path> lock = LockFileBeside(files[0]))
        std::fprintf(stderr,
                     "morlidan-migrate: warning: %s may be in use: %s is beside it, which Access keeps while it has "
                     "the file open; if Access has it open, contacts changed there meanwhile may not come over\n",
                     files[0].c_str(), lock->c_str());
    try {
        const MigrationSummary summary = MigrateContacts(
            files[0], files[1],
            [watched, &counting](std::int64_t done) {
                if (watched)
                    std::fprintf(stderr, "\r%lld contacts read", static_cast<long long>(done));
                counting = watched;
            },
            options);
        wipe();
        std::string count = std::to_string(summary.contacts);
        if (summary.contacts != summary.stored)
            count += " of " + std::to_string(summary.stored);
        std::string settings;
        if (options.settings)
            settings = "; AppConfig.ini points at it"
                + (summary.backup.empty() ? std::string() : " (the old one is " + summary.backup + ")");
        std::fprintf(stderr, "morlidan-migrate: %s contacts from %s to %s; the next contact added gets IDNo %lld%s\n",
                     count.c_str(), files[0].c_str(), files[1].c_str(), static_cast<long long>(summary.nextId),
                     settings.c_str());
        if (summary.contacts < summary.stored)
            std::fprintf(stderr, "morlidan-migrate: %lld contacts could not be read: the file is damaged\n",
                         static_cast<long long>(summary.stored - summary.contacts));
        return 0;
    } catch (const std::exception& error) {
        wipe();
        std::fprintf(stderr, "morlidan-migrate: %s\n", error.what());
        return 1;
    }
}
