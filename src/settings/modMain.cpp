/*
 * Holds the choice of settings file and copies two database settings from it into globals; a file
 * chosen with UseSettingsFile counts only for a LoadSettings that runs afterwards.
 */
#include "modMain.h"

#include "ProfileReader.h"
#include "ProgramDirectory.h"

std::string strDBName;
std::string strServer;

namespace {
std::filesystem::path g_settingsFile;
}

std::filesystem::path SettingsFile()
{
    return g_settingsFile.empty() ? ProgramDirectory() / "AppConfig.ini" : g_settingsFile;
}

void UseSettingsFile(const std::filesystem::path& file)
{
    g_settingsFile = file.empty() ? file : std::filesystem::absolute(file);
}

void LoadSettings()
{
    // Cleared first, so that a missing file or a throw leaves no earlier values behind.
    strDBName.clear();
    strServer.clear();
    const std::optional<std::string> content = ReadProfileText(SettingsFile());
    if (!content)
        return;
    // The whole value is used: a name cut short would open another file, or none.
    strDBName = ReadProfileValue(*content, "DB_SETTINGS", "DBNAME").value_or(std::string());
    strServer = ReadProfileValue(*content, "DB_SETTINGS", "SERVER").value_or(std::string());
}
