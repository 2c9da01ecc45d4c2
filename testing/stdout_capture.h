// Captures what the code under test prints to standard output, for tests.
//
//   StdoutCapture capture;          from here on stdout goes to a temporary file
//   capture.lines()                 stops capturing; the text split into lines,
//                                   each with its "\n" kept
//
// Works on the file descriptor, so it sees printf output however it is
// buffered; the stream is flushed on both ends of the capture.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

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

    std::vector<std::string> lines() {
        std::vector<std::string> result;
        const std::string all = text();
        std::size_t start = 0;
        while (start < all.size()) {
            std::size_t end = all.find('\n', start);
            end = end == std::string::npos ? all.size() : end + 1;
            result.push_back(all.substr(start, end - start));
            start = end;
        }
        return result;
    }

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
