// Captures what the code under test prints to standard output, for tests.
//
//   StdoutCapture capture;          from here on stdout goes to a temporary file
//   capture.lines()                 stops capturing; the text split into lines,
//                                   each with its "\n" kept
//   linesOf(text)                   any text split so
//
// Works on the file descriptor, so it sees printf output however it is
// buffered; the stream is flushed on both ends of the capture.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

inline std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

class StdoutCapture {
  public:
    StdoutCapture() {
        std::fflush(stdout);
        saved_ = ::dup(STDOUT_FILENO);
        file_ = std::tmpfile();
        if (file_ != nullptr) ::dup2(::fileno(file_), STDOUT_FILENO);
    }
    ~StdoutCapture() { stop(); }
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    // Stops capturing (once) and returns everything printed meanwhile.
    std::string text() {
        stop();
        return text_;
    }

    std::vector<std::string> lines() { return linesOf(text()); }

  private:
    void stop() {
        if (file_ == nullptr) return;
        std::fflush(stdout);
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
        std::rewind(file_);
        char chunk[4096];
        std::size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, file_)) > 0) text_.append(chunk, n);
        std::fclose(file_);
        file_ = nullptr;
    }

    int saved_ = -1;
    std::FILE* file_ = nullptr;
    std::string text_;
};
