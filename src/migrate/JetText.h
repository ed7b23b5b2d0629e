#pragma once

#include <cstddef>
#include <iconv.h>
#include <map>
#include <string>

// Jet 3 keeps text in a Windows code page: the database's (in its header),
// or a text column's own. Decoded with the system's iconv; a code page this
// tool does not know is refused rather than guessed.
class CodePageText {
public:
    CodePageText() = default;
    ~CodePageText();
    CodePageText(const CodePageText&) = delete;
    CodePageText& operator=(const CodePageText&) = delete;

    // Throws JetError naming the code page when it cannot be read.
    void Need(int codePage);
    // The bytes as UTF-8; a byte the code page has no character for becomes U+FFFD.
    std::string ToUtf8(int codePage, const unsigned char* bytes, std::size_t size);

private:
    std::map<int, iconv_t> m_open;
};
