// morlidan-newdb PATH: makes a new, empty contact file for Morlidan.
#include "NewDatabase.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: morlidan-newdb PATH\n  makes an empty contact file at PATH; never overwrites a file\n");
        return 2;
    }
    if (const std::string failure = CreateContactDatabase(argv[1]); !failure.empty()) {
        std::fprintf(stderr, "morlidan-newdb: %s\n", failure.c_str());
        return 1;
    }
    return 0;
}
