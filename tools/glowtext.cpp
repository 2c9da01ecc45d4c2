// glowtext [--keep-halfwidth] [TEXT...]
//
// Writes TEXT (UTF-8, as typed in a terminal; standard input when no TEXT is
// given, several TEXTs joined by a blank) on standard output in the bytes the
// message form posts for it: EUC-JP as the browser's form encoder gives it
// (form_encoding.h), half-width katakana first written in full width as the
// form page does (fullwidth_katakana.h) unless --keep-halfwidth. No line
// break is added, so that "$(glowtext 'テキスト')" is glowsign's argument.
//
// On standard error it names each character the board cannot show: those
// outside the board's code (posted as "&#N;", which the board shows instead),
// and, with --keep-halfwidth, half-width katakana, which make glowsign read
// the whole text as Shift_JIS. Exit status 0 when every character can be
// shown, 1 when some cannot (the bytes are written all the same), 2 on a
// usage error or when this machine's iconv lacks CP932.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>

#include "tools/form_encoding.h"
#include "tools/fullwidth_katakana.h"

namespace {

void printUsage() {
    std::fprintf(stderr,
                 "usage: glowtext [--keep-halfwidth] [TEXT...]\n"
                 "  TEXT in UTF-8 (standard input without TEXT) -> the EUC-JP bytes the message "
                 "form posts\n");
}

std::string codePointName(char32_t c) {
    char name[16];
    std::snprintf(name, sizeof name, "U+%04lX", static_cast<unsigned long>(c));
    return name;
}

}  // namespace

int main(int argc, char** argv) {
    bool keepHalfwidth = false;
    int first = 1;
    for (; first < argc && std::strncmp(argv[first], "--", 2) == 0; ++first) {
        if (std::strcmp(argv[first], "--keep-halfwidth") == 0) {
            keepHalfwidth = true;
        } else if (std::strcmp(argv[first], "--") == 0) {
            ++first;
            break;
        } else {
            printUsage();
            return 2;
        }
    }
    std::string typed;
    if (first == argc) {
        typed.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    }
    for (int i = first; i < argc; ++i) {
        if (i > first) typed += ' ';
        typed += argv[i];
    }

    const auto encoder = FormEncoder::open();
    if (!encoder) {
        std::fprintf(stderr,
                     "glowtext: this machine's iconv has no CP932 (glibc's gconv modules)\n");
        return 2;
    }
    std::vector<char32_t> text = decodeUtf8(typed);
    if (!keepHalfwidth) text = toFullwidthKatakana(text);

    std::string posted;
    bool allShown = true;
    bool halfwidthWarned = false;
    for (const char32_t c : text) {
        const EncodedCharacter encoded = encoder->encode(c);
        posted += encoded.bytes;
        if (!encoded.mapped) {
            allShown = false;
            std::fprintf(stderr,
                         "glowtext: the board cannot show %s (%s); it shows \"%s\" instead\n",
                         encodeUtf8(c).c_str(), codePointName(c).c_str(), encoded.bytes.c_str());
        } else if (isHalfwidthKatakana(c) && !halfwidthWarned) {
            allShown = false;
            halfwidthWarned = true;
            std::fprintf(stderr,
                         "glowtext: half-width katakana make glowsign read the whole text as "
                         "Shift_JIS: every Japanese character is lost (leave out "
                         "--keep-halfwidth to send them in full width)\n");
        }
    }
    std::fwrite(posted.data(), 1, posted.size(), stdout);
    return allShown ? 0 : 1;
}
