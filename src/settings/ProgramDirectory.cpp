#include "ProgramDirectory.h"

namespace {
std::filesystem::path g_override;
}

std::filesystem::path ProgramDirectory()
{
    if (!g_override.empty())
        return g_override;
    // /proc/self/exe is already the resolved target; canonical() removes any rest.
    return std::filesystem::canonical("/proc/self/exe").parent_path();
}

void OverrideProgramDirectory(const std::filesystem::path& directory)
{
    g_override = directory;
}
