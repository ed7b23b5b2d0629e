#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// Reads INI-style profile files as Windows writes them: section and key names
// match regardless of ASCII letter case, blanks around names and values are
// dropped, one pair of matching quotes around a value is removed, lines that
// start with ';' are comments, the first matching section and key win, CRLF
// or LF line ends are accepted. The text is UTF-8 (with or without a
// byte-order mark), or UTF-16 in either byte order after its byte-order mark,
// as Windows editors save "Unicode" files; values come back as UTF-8.

// The value of key in section, or nothing when the section or key is absent.
std::optional<std::string> ReadProfileValue(std::string_view content, std::string_view section, std::string_view key);

// Where ReadProfileValue finds key of section in a text that is already
// UTF-8 without its byte-order mark (ProfileTextAsUtf8), for rewriting it.
struct ProfilePlace {
    std::optional<std::size_t> sectionEnd; // just past the section line's line break, when the section is there
    bool sectionLineEnded = true;          // whether that line has a line break (the last line may not)
    std::optional<std::size_t> lineStart;  // the key's line, when it is there
    std::size_t lineEnd = 0;               // where that line's line break begins (or the text ends)
};
ProfilePlace FindProfileKey(std::string_view text, std::string_view section, std::string_view key);

// The file's text as UTF-8, without its byte-order mark.
std::string ProfileTextAsUtf8(std::string_view content);

// A profile file that exists but cannot be read; code is the system's error
// number for the reason.
class ProfileError : public std::runtime_error {
public:
    ProfileError(int code, const std::string& text) : std::runtime_error(text), m_code(code) {}
    int code() const { return m_code; }

private:
    int m_code;
};

// Settings files are small; anything larger is not one.
constexpr std::size_t kMaxProfileBytes = std::size_t{16} * 1024 * 1024;

// The same from a file; a missing file gives nothing. Only a regular file of
// at most kMaxProfileBytes is read: a folder, a device, a pipe or a larger
// file, or one that cannot be read, throws ProfileError naming it.
std::optional<std::string> ReadProfileFile(const std::filesystem::path& file, std::string_view section,
                                           std::string_view key);
// The whole text of such a file, checked the same way, for reading several keys.
std::optional<std::string> ReadProfileText(const std::filesystem::path& file);
