#include "ProfileReader.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    return true;
}

std::string_view unquoted(std::string_view value)
{
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

} // namespace

std::optional<std::string> ReadProfileValue(std::string_view content, std::string_view section,
                                            std::string_view key)
{
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    if (content.starts_with(bom))
        content.remove_prefix(bom.size());

    bool inSection = false;
    bool sectionSeen = false;
    while (!content.empty()) {
        // A line ends at LF, CR LF, or a CR alone (old Mac files).
        const size_t end = content.find_first_of("\r\n");
        std::string_view line = content.substr(0, end);
        size_t next = end == std::string_view::npos ? content.size() : end + 1;
        if (end != std::string_view::npos && content[end] == '\r' && next < content.size() && content[next] == '\n')
            ++next;
        content.remove_prefix(next);
        line = trimmed(line);
        if (line.empty() || line.front() == ';')
            continue;

        if (line.front() == '[') {
            // Only the first section of that name counts, as with the Windows reader.
            if (inSection)
                return std::nullopt;
            const size_t close = line.find(']');
            const std::string_view name = trimmed(line.substr(1, close == std::string_view::npos ? line.npos : close - 1));
            inSection = !sectionSeen && equalsIgnoringCase(name, section);
            sectionSeen = sectionSeen || inSection;
            continue;
        }
        if (!inSection)
            continue;
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            continue;
        if (equalsIgnoringCase(trimmed(line.substr(0, equals)), key))
            return std::string(unquoted(trimmed(line.substr(equals + 1))));
    }
    return std::nullopt;
}

std::optional<std::string> ReadProfileFile(const std::filesystem::path& file, std::string_view section,
                                           std::string_view key)
{
    std::error_code ec;
    const auto status = std::filesystem::status(file, ec);
    if (status.type() == std::filesystem::file_type::not_found)
        return std::nullopt;
    if (ec)
        throw ProfileError(file.string() + ": " + ec.message());
    if (std::filesystem::is_directory(status))
        throw ProfileError(file.string() + ": is a folder, not a settings file");

    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw ProfileError(file.string() + ": " + std::strerror(errno));
    const std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad())
        throw ProfileError(file.string() + ": read failed");
    return ReadProfileValue(content, section, key);
}
