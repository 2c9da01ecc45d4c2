// A program for glowsim run's tests, built with and without AddressSanitizer:
// it says it ran, using the heap so that a sanitizer runtime is exercised.
#include <cstdio>
#include <memory>

int main() {
    const auto word = std::make_unique<char[]>(4);
    std::snprintf(word.get(), 4, "ran");
    std::puts(word.get());
    return 0;
}
