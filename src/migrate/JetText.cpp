#include "JetText.h"

#include "JetContacts.h"
#include "Utf8.h"

#include <cerrno>
#include <optional>

namespace {

// The code pages of Windows, which Access 95 and 97 write, by iconv's names.
std::optional<std::string> IconvName(int codePage)
{
    switch (codePage) {
    case 874:  // Thai
    case 932:  // Japanese
    case 936:  // Simplified Chinese
    case 949:  // Korean
    case 950:  // Traditional Chinese
    case 1250: // Central European
    case 1251: // Cyrillic
    case 1252: // Western
    case 1253: // Greek
    case 1254: // Turkish
    case 1255: // Hebrew
    case 1256: // Arabic
    case 1257: // Baltic
    case 1258: // Vietnamese
        return "CP" + std::to_string(codePage);
    default:
        return std::nullopt;
    }
}

// What iconv_open answers when it has no such conversion.
const iconv_t kIconvFailed = reinterpret_cast<iconv_t>(-1); // NOLINT(performance-no-int-to-ptr): iconv's own value

} // namespace

CodePageText::~CodePageText()
{
    for (const auto& [codePage, cd] : m_open)
        ::iconv_close(cd);
}

void CodePageText::Need(int codePage)
{
    if (m_open.count(codePage))
        return;
    const std::optional<std::string> name = IconvName(codePage);
    const iconv_t cd = name ? ::iconv_open("UTF-8", name->c_str()) : kIconvFailed;
    if (cd == kIconvFailed)
        throw JetError("its text is in code page " + std::to_string(codePage)
                       + ", which this tool cannot read (it reads the Windows code pages 874, 932 to 950 and "
                         "1250 to 1258)");
    m_open.emplace(codePage, cd);
}

std::string CodePageText::ToUtf8(int codePage, const unsigned char* bytes, std::size_t size)
{
    Need(codePage);
    const iconv_t cd = m_open.at(codePage);
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr); // a fresh start: no half character from before
    std::string out;
    char buffer[1024];
    char* in = const_cast<char*>(reinterpret_cast<const char*>(bytes));
    std::size_t left = size;
    while (left > 0) {
        char* put = buffer;
        std::size_t room = sizeof buffer;
        const std::size_t done = ::iconv(cd, &in, &left, &put, &room);
        out.append(buffer, std::size_t(put - buffer));
        if (done != std::size_t(-1))
            break;
        if (errno == E2BIG)
            continue;
        // EILSEQ: a byte with no character; EINVAL: half a character at the end.
        AppendUtf8(out, 0xFFFD);
        if (errno == EINVAL)
            break;
        ++in;
        --left;
    }
    return out;
}

std::string JetTextToUtf8(const unsigned char* bytes, std::size_t size)
{
    std::string out;
    out.reserve(size);
    char16_t high = 0; // the first half of a surrogate pair, until its second comes
    auto unit = [&](char16_t u) {
        if (high && u >= 0xDC00 && u < 0xE000) {
            AppendUtf8(out, 0x10000 + ((char32_t(high) - 0xD800) << 10) + (char32_t(u) - 0xDC00));
            high = 0;
            return;
        }
        if (high)
            AppendUtf8(out, 0xFFFD); // half a pair: nothing to keep
        high = 0;
        if (u >= 0xD800 && u < 0xDC00)
            high = u;
        else if (u >= 0xDC00 && u < 0xE000)
            AppendUtf8(out, 0xFFFD);
        else
            AppendUtf8(out, u);
    };
    if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        // Compressed: one byte a character, until a 0 byte switches to two
        // bytes a character, and the next 0 byte back.
        bool compressed = true;
        for (std::size_t i = 2; i < size;) {
            if (bytes[i] == 0) {
                compressed = !compressed;
                ++i;
            } else if (compressed) {
                unit(bytes[i++]);
            } else if (i + 1 < size) {
                unit(char16_t(bytes[i] | bytes[i + 1] << 8));
                i += 2;
            } else {
                break;
            }
        }
    } else {
        for (std::size_t i = 0; i + 1 < size; i += 2)
            unit(char16_t(bytes[i] | bytes[i + 1] << 8));
    }
    if (high)
        AppendUtf8(out, 0xFFFD);
    return out;
}
