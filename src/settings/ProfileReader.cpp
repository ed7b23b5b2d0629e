/*
 * Turns the raw bytes of an INI-style settings file into UTF-8 text and looks up single values in
 * it. The file is read whole, its byte-order mark decides the decoding, and one scan over the
 * lines finds the key, whose value is then cut out of the line found. Positions from the scan
 * count bytes of the converted text, so they fit only the string that was scanned. An absent file,
 * section or key gives no value, while a file that exists but cannot be read throws.
 */
#include "ProfileReader.h"

#include "Utf8.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Returns a view into the same characters, not a copy, so it lasts only as long as the text behind
// s.
std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Independent of the locale; the bytes of longer UTF-8 characters pass unchanged, so accented
// letters match only in the same case.
char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    return true;
}

// Blanks inside the quotes survive, "" gives an empty value, and a lone or unmatched quote stays
// as written.
std::string_view unquoted(std::string_view value)
{
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

// UTF-16 text after its byte-order mark, as UTF-8. A surrogate without its
// partner, or a last odd byte, becomes U+FFFD; a NUL stays a NUL, so that a
// name holding one is refused later rather than cut short here.
std::string utf16AsUtf8(std::string_view bytes, bool bigEndian)
{
    const auto unit = [&](size_t i) {
        // Without the casts, bytes from 0x80 up would turn negative where char is signed and spoil
        // the combined unit.
        const auto first = static_cast<unsigned char>(bytes[i]);
        const auto second = static_cast<unsigned char>(bytes[i + 1]);
        return char16_t(bigEndian ? (first << 8 | second) : (second << 8 | first));
    };
    constexpr char32_t replacement = 0xFFFD;
    std::string out;
    out.reserve(bytes.size());
    size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2) {
        const char16_t u = unit(i);
        // The partner takes two more bytes. For example D83D DE00 gives 0x10000 + (0x3D << 10) +
        // 0x200 = 0x1F600, and the extra step of 2 passes over the low half.
        if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
            const char16_t low = unit(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                AppendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(low) - 0xDC00));
                i += 2;
                continue;
            }
        }
        AppendUtf8(out, (u >= 0xD800 && u <= 0xDFFF) ? replacement : char32_t(u));
    }
    if (i < bytes.size())
        AppendUtf8(out, replacement);
    return out;
}

} // namespace

std::string ProfileTextAsUtf8(std::string_view content)
{
    constexpr std::string_view utf8Bom = "\xEF\xBB\xBF";
    constexpr std::string_view littleEndianBom = "\xFF\xFE";
    constexpr std::string_view bigEndianBom = "\xFE\xFF";
    if (content.starts_with(littleEndianBom))
        return utf16AsUtf8(content.substr(littleEndianBom.size()), false);
    if (content.starts_with(bigEndianBom))
        return utf16AsUtf8(content.substr(bigEndianBom.size()), true);
    // A mark left in place would stand before a '[' on the first line and hide that section from
    // FindProfileKey.
    if (content.starts_with(utf8Bom))
        content.remove_prefix(utf8Bom.size());
    return std::string(content);
}

// The result fills up as the scan goes: sectionEnd without lineStart means the section is there
// but lacks the key, and neither means there is no such section.
ProfilePlace FindProfileKey(std::string_view text, std::string_view section, std::string_view key)
{
    ProfilePlace place;
    bool inSection = false;
    bool sectionSeen = false;
    for (size_t at = 0; at < text.size();) {
        // A line ends at LF, CR LF, or a CR alone (old Mac files).
        const size_t found = text.find_first_of("\r\n", at);
        const size_t end = found == std::string_view::npos ? text.size() : found;
        size_t next = found == std::string_view::npos ? text.size() : found + 1;
        if (found != std::string_view::npos && text[found] == '\r' && next < text.size() && text[next] == '\n')
            ++next;
        const std::string_view line = trimmed(text.substr(at, end - at));
        const size_t start = at;
        // Moved on before the continues below, which would otherwise read the same line for ever.
        at = next;
        if (line.empty() || line.front() == ';')
            continue;

        if (line.front() == '[') {
            // Only the first section of that name counts, as with the Windows reader.
            if (inSection)
                return place;
            // For "[AB]" close is 3, so the name is the 2 characters after the bracket; without a
            // ']' the rest of the line is the name.
            const size_t close = line.find(']');
            const std::string_view name
                = trimmed(line.substr(1, close == std::string_view::npos ? line.npos : close - 1));
            inSection = !sectionSeen && equalsIgnoringCase(name, section);
            if (inSection) {
                place.sectionEnd = next;
                place.sectionLineEnded = found != std::string_view::npos;
            }
            sectionSeen = sectionSeen || inSection;
            continue;
        }
        if (!inSection)
            continue;
        const size_t equals = line.find('=');
        if (equals != std::string_view::npos && equalsIgnoringCase(trimmed(line.substr(0, equals)), key)) {
            place.lineStart = start;
            place.lineEnd = end;
            return place;
        }
    }
    return place;
}

std::optional<std::string> ReadProfileValue(std::string_view bytes, std::string_view section, std::string_view key)
{
    const std::string text = ProfileTextAsUtf8(bytes);
    const ProfilePlace place = FindProfileKey(text, section, key);
    if (!place.lineStart)
        return std::nullopt;
    const std::string_view line
        = trimmed(std::string_view(text).substr(*place.lineStart, place.lineEnd - *place.lineStart));
    // The first '=' splits the line, as in FindProfileKey, so a value may hold more of them:
    // SERVER=host=a gives host=a. Nothing after the '=' gives an empty string, not an absent
    // value.
    return std::string(unquoted(trimmed(line.substr(line.find('=') + 1))));
}

std::optional<std::string> ReadProfileFile(const std::filesystem::path& file, std::string_view section,
                                           std::string_view key)
{
    const std::optional<std::string> content = ReadProfileText(file);
    if (!content)
        return std::nullopt;
    return ReadProfileValue(*content, section, key);
}

std::optional<std::string> ReadProfileText(const std::filesystem::path& file)
{
    auto fail = [&file](int code, const std::string& reason) -> ProfileError {
        return ProfileError(code, file.string() + ": " + reason);
    };
    // Non-blocking, so that a pipe with no writer does not hold start-up up;
    // what it is gets checked on the open file, not on the name.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        throw fail(errno, std::strerror(errno));
    }
    // Closes the descriptor on every way out, the throws below included.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        throw fail(errno, std::strerror(errno));
    // Opening a folder for reading succeeds, so it is turned away here.
    if (S_ISDIR(info.st_mode))
        throw fail(EISDIR, "a folder, not a settings file");
    if (!S_ISREG(info.st_mode))
        throw fail(EINVAL, "not a plain file (a device, a pipe or a socket), so not a settings file");

    std::string content;
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw fail(errno, std::strerror(errno));
        }
        if (got == 0)
            break;
        // Counts the bytes really read, so a file that grows meanwhile is stopped too; exactly
        // kMaxProfileBytes is still accepted.
        if (content.size() + std::size_t(got) > kMaxProfileBytes)
            throw fail(EFBIG,
                       "larger than " + std::to_string(kMaxProfileBytes / (std::size_t{1024} * 1024))
                           + " MB, too large for a settings file");
        content.append(chunk, std::size_t(got));
    }
    return content;
}
