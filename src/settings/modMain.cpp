#include "modMain.h"

#include "ProfileReader.h"
#include "ProgramDirectory.h"

std::string strDBName;
std::string strServer;

void LoadSettings()
{
    strDBName.clear();
    strServer.clear();
    const std::optional<std::string> content = ReadProfileText(ProgramDirectory() / "AppConfig.ini");
    if (!content)
        return;
    // The whole value is used: a name cut short would open another file, or none.
    strDBName = ReadProfileValue(*content, "DB_SETTINGS", "DBNAME").value_or(std::string());
    strServer = ReadProfileValue(*content, "DB_SETTINGS", "SERVER").value_or(std::string());
}
