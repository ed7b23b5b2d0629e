// Feeds arbitrary bytes to the settings reader as AppConfig.ini. Besides the
// sanitizers' checks, a value found must lie on one line, names must match
// whatever their letter case, and a value from a UTF-16 file is valid UTF-8.
#include "ProfileReader.h"
#include "Utf8.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view content(reinterpret_cast<const char*>(data), size);
    const auto value = ReadProfileValue(content, "DB_SETTINGS", "DBNAME");
    if (!value)
        return 0;
    const std::string_view text = *value;
    if (text.find_first_of("\r\n") != std::string_view::npos)
        std::abort();
    if (ReadProfileValue(content, "db_settings", "dbname") != value)
        std::abort();
    if ((content.starts_with("\xFF\xFE") || content.starts_with("\xFE\xFF")) && !Utf8CodePoints(text))
        std::abort();
    return 0;
}
