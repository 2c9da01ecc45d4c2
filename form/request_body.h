// The request body: how long the server says it is, and reading it.
#pragma once

#include <sys/types.h>

#include <cstddef>

// Capacity of the request body in bytes, without the terminating zero byte.
inline constexpr int kRequestBodyMax = 2048;

// Reads up to `size` bytes of the body into `buffer`, like read(2): returns the
// count, 0 at the end of the input, or -1 with errno set. `context` is the
// reader's own state, handed back on every call. A plain function pointer, so
// that the form handler needs no C++ runtime library.
struct BodyReader {
    ssize_t (*read)(void* context, char* buffer, std::size_t size) = nullptr;
    void* context = nullptr;
};

// A reader that calls `source(buffer, size)`; `source` must outlive it.
template <typename Source>
BodyReader bodyReaderFor(Source& source) {
    return {[](void* context, char* buffer, std::size_t size) -> ssize_t {
                return (*static_cast<Source*>(context))(buffer, size);
            },
            &source};
}

// The number of body bytes to read for the value of CONTENT_LENGTH: a decimal
// number after optional leading white space and an optional sign, up to the
// first other character; no digits give 0; a value beyond the 32-bit signed
// range counts as the nearest end of it. The result is then kept within
// 0..kRequestBodyMax: a negative length counts as an empty body.
int bodyLengthFromContentLength(const char* contentLength);

// Reads exactly `length` bytes (0..kRequestBodyMax) into `body`, or fewer when
// the input ends or fails first, and zero-terminates what arrived. Short reads
// are continued and interrupted reads retried; nothing past `length` is read.
// Returns the number of bytes read.
int readBody(const BodyReader& reader, char* body, int length);
