// Feeds arbitrary bytes to the settings reader as AppConfig.ini. Besides the
// sanitizers' checks, a value found must lie on one line, names must match
// whatever their letter case, and a value from a UTF-16 file is valid UTF-8.
#include "ProfileReader.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {
bool IsValidUtf8(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        if (lead < 0x80)
            length = 1;
        else if ((lead >> 5) == 0x6)
            length = 2;
        else if ((lead >> 4) == 0xE)
            length = 3;
        else if ((lead >> 3) == 0x1E)
            length = 4;
        if (length == 0 || i + length > text.size())
            return false;
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            c = (c << 6) | (next & 0x3F);
        }
        const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (c < least[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}
} // namespace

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
    if ((content.starts_with("\xFF\xFE") || content.starts_with("\xFE\xFF")) && !IsValidUtf8(text))
        std::abort();
    return 0;
}
