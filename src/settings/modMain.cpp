#include "modMain.h"

#include "ProfileReader.h"
#include "ProgramDirectory.h"

std::string strDBName;

void LoadSettings()
{
    strDBName.clear();
    // The whole value is used: a name cut short would open another file, or none.
    strDBName = ReadProfileFile(ProgramDirectory() / "AppConfig.ini", "DB_SETTINGS", "DBNAME").value_or(std::string());
}
