// morlidan-newdb PATH: makes a new, empty contact file for Morlidan.
#include "NewDatabase.h"

#include <cstdio>
#include <cstring>

namespace {
const char* const kUsage = "usage: morlidan-newdb PATH\n"
                           "       morlidan-newdb --server CONNECTION [--add-trigger]\n"
                           "  makes an empty contact file at PATH; never overwrites a file\n"
                           "  (to name a file beginning with '-', write it ./-name);\n"
                           "  or the table tblContacts on the PostgreSQL server and database that\n"
                           "  CONNECTION names (postgresql://host/dbname, or host=... dbname=...),\n"
                           "  refused where the table exists; passwords go in ~/.pgpass;\n"
                           "  --add-trigger gives an existing table the change trigger, so that\n"
                           "  every window's list follows the others' changes by itself\n";
}

// The forms are told apart by exact argument count and position, so each test checks argc before
// it reads argv. Exit status is 0 when the work is done, 1 when it was tried and failed, and 2
// when the arguments fit no form.
int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("morlidan-newdb %s\n", MORLIDAN_VERSION);
        return 0;
    }
    // The order is fixed: "--server --add-trigger CONNECTION" also has argc 4 but fails here,
    // matches nothing below and ends in the usage text with status 2.
    if (argc == 4 && std::strcmp(argv[1], "--server") == 0 && std::strcmp(argv[3], "--add-trigger") == 0) {
        // An empty string means success; otherwise it is the message to print, kept alive by the
        // if statement while c_str() is in use.
        if (const std::string failure = AddServerChangeTrigger(argv[2]); !failure.empty()) {
            std::fprintf(stderr, "morlidan-newdb: %s\n", failure.c_str());
            return 1;
        }
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--server") == 0) {
        if (const std::string failure = CreateServerContactTable(argv[2]); !failure.empty()) {
            std::fprintf(stderr, "morlidan-newdb: %s\n", failure.c_str());
            return 1;
        }
        return 0;
    }
    // An option this tool does not know is a mistake, not a file name.
    if (argc != 2 || argv[1][0] == '-') {
        // A lone "--server" lands here too, since argc is 2 and it begins with '-'.
        std::fputs(kUsage, stderr);
        return 2;
    }
    // An empty PATH also gets this far, because its first character is the terminator, not '-'.
    if (const std::string failure = CreateContactDatabase(argv[1]); !failure.empty()) {
        std::fprintf(stderr, "morlidan-newdb: %s\n", failure.c_str());
        return 1;
    }
    return 0;
}
