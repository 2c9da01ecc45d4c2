// glowpreview [--raw | --png FILE] [--width COLUMNS] TEXT
// glowpreview --cgi
//
// Renders TEXT exactly as glowsign does (same code detection, same 512-byte
// cut, same convFontImage) without opening any device, and shows the image:
// block art on standard output by default, a PNG with --png, or the raw font
// image bytes on standard output with --raw. The render's progress lines go to
// standard error so they never mix with what is shown.
//
// With --cgi, or with no arguments under a web server (GATEWAY_INTERFACE set,
// so cgi-bin/glowpreview can be a plain link to this program), it serves the
// message form's live preview as a CGI program: it reads the posted form body
// as glowform does (preview_request.h) and answers with the raw font image of
// its text, which the page draws. The preview runs at every pause in the
// typing, so its render lines are dropped there rather than bury the display
// command's lines in the server's error log.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "display/font_image.h"
#include "display/image_buffer.h"
#include "tools/board_picture.h"
#include "tools/preview_request.h"

namespace {

enum class Output { blockArt, png, raw, cgi };

struct Options {
    Output output = Output::blockArt;
    const char* pngPath = nullptr;
    int bandColumns = 80;
    const char* text = nullptr;
};

void printUsage() {
    std::fprintf(stderr,
                 "usage: glowpreview [--raw | --png FILE] [--width COLUMNS] TEXT\n"
                 "       glowpreview --cgi\n");
}

bool parseOptions(int argc, char** argv, Options& options) {
    if ((argc == 2 && std::strcmp(argv[1], "--cgi") == 0) ||
        (argc == 1 && std::getenv("GATEWAY_INTERFACE") != nullptr)) {
        options.output = Output::cgi;
        return true;
    }
    int i = 1;
    for (; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--raw") == 0) {
            options.output = Output::raw;
        } else if (std::strcmp(arg, "--png") == 0 && i + 1 < argc) {
            options.output = Output::png;
            options.pngPath = argv[++i];
        } else if (std::strcmp(arg, "--width") == 0 && i + 1 < argc) {
            char* end = nullptr;
            const long width = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || width < 1 || width > 100000) {
                return false;
            }
            options.bandColumns = static_cast<int>(width);
        } else if (std::strcmp(arg, "--") == 0) {
            ++i;
            break;
        } else if (std::strncmp(arg, "--", 2) == 0) {
            return false;
        } else {
            break;
        }
    }
    if (i != argc - 1) {
        return false;
    }
    options.text = argv[i];
    return true;
}

// Runs convFontImage with standard output pointed at `linesFd`, so its
// progress lines (which glowsign itself prints to standard output) stay out of
// the picture. Returns the image length, or -1 when the streams could not be
// switched.
int renderQuietly(const char* text, int linesFd) {
    std::fflush(stdout);
    const int savedOut = dup(STDOUT_FILENO);
    if (savedOut < 0 || linesFd < 0 || dup2(linesFd, STDOUT_FILENO) < 0) {
        return -1;
    }
    const int length = convFontImage(text, imageBuffer);
    std::fflush(stdout);
    const bool restored = dup2(savedOut, STDOUT_FILENO) >= 0;
    close(savedOut);
    return restored ? length : -1;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parseOptions(argc, argv, options)) {
        printUsage();
        return 2;
    }
    std::string posted;
    if (options.output == Output::cgi) {
        auto readStandardInput = [](char* buffer, std::size_t size) {
            return read(STDIN_FILENO, buffer, size);
        };
        posted = previewText(std::getenv("CONTENT_LENGTH"), bodyReaderFor(readStandardInput));
        options.text = posted.c_str();
    }
    const int linesFd =
        options.output == Output::cgi ? open("/dev/null", O_WRONLY) : dup(STDERR_FILENO);
    const int length = renderQuietly(options.text, linesFd);
    if (linesFd >= 0) close(linesFd);
    if (length < 0) {
        std::fprintf(stderr, "glowpreview: could not redirect the progress lines\n");
        return 1;
    }

    switch (options.output) {
        case Output::cgi:
            std::printf("Content-type: application/octet-stream\nCache-Control: no-store\n\n");
            [[fallthrough]];
        case Output::raw:
            return std::fwrite(imageBuffer, 1, length, stdout) == static_cast<std::size_t>(length)
                       ? 0
                       : 1;
        case Output::png:
            if (writeBoardPng(imageBuffer, length, options.bandColumns, options.pngPath) !=
                kPictureOk) {
                std::fprintf(stderr, "glowpreview: could not write %s\n", options.pngPath);
                return 1;
            }
            return 0;
        case Output::blockArt:
            break;
    }
    std::string art;
    if (boardBlockArt(imageBuffer, length, options.bandColumns, art) != kPictureOk) {
        return 1;
    }
    std::fputs(art.c_str(), stdout);
    return 0;
}
