// The kernel log of the simulated unit: printk output, kept as complete lines.
//
//   append(text)  adds printk output; a line ends with '\n' and keeps it
//   lines()       the complete lines so far, each with its "<n>" prefix and '\n'
//   takeLines()   hands over the complete lines and forgets them; a line not
//                 yet complete stays
//   clear()
//
// Text after the last '\n' waits for the rest of its line, as in the kernel.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace host {

class KernelLog {
  public:
    void append(std::string_view text) {
        for (char c : text) {
            partial_ += c;
            if (c == '\n') {
                lines_.push_back(std::move(partial_));
                partial_.clear();
            }
        }
    }
    const std::vector<std::string>& lines() const { return lines_; }
    std::vector<std::string> takeLines() { return std::exchange(lines_, {}); }
    void clear() {
        lines_.clear();
        partial_.clear();
    }

  private:
    std::vector<std::string> lines_;
    std::string partial_;
};

}  // namespace host
