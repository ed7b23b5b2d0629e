// morlidan-migrate [--settings] SOURCE TARGET: brings the contacts of an
// Access (.mdb) contact file over to a new contact file for Morlidan.
#include "Migration.h"

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
const char* const kUsage =
    "usage: morlidan-migrate [--settings] SOURCE.mdb TARGET.db\n"
    "  copies every contact of SOURCE's tblContacts, with its IDNo, into a new\n"
    "  contact file TARGET (never overwritten); SOURCE is only read.\n"
    "  --settings  also point AppConfig.ini in TARGET's folder at TARGET\n"
    "              (the old one is kept as AppConfig.ini.bak)\n";
}

int main(int argc, char** argv)
{
    std::vector<std::string> files;
    bool settings = false;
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
            settings = true;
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
    try {
        const MigrationSummary summary = MigrateContacts(files[0], files[1], [watched](std::int64_t done) {
            if (watched)
                std::fprintf(stderr, "\r%lld contacts read", static_cast<long long>(done));
        });
        if (watched && summary.contacts >= 1000)
            std::fputs("\r\033[K", stderr);
        if (settings)
            PointSettingsAt(std::filesystem::absolute(files[1]).parent_path(),
                            std::filesystem::path(files[1]).filename().string());
        std::fprintf(stderr, "morlidan-migrate: %lld contacts from %s to %s; the next contact added gets IDNo %lld%s\n",
                     static_cast<long long>(summary.contacts), files[0].c_str(), files[1].c_str(),
                     static_cast<long long>(summary.nextId), settings ? "; AppConfig.ini points at it" : "");
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "morlidan-migrate: %s\n", error.what());
        return 1;
    }
}
