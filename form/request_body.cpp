#include "form/request_body.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>

int bodyLengthFromContentLength(const char* contentLength) {
    // strtol skips the white space, takes the sign and stops at the first
    // non-digit; on overflow it saturates at the long range, which is then
    // narrowed to the 32-bit range the server's value is defined in.
    const long value = std::strtol(contentLength, nullptr, 10);
    const long announced = value > INT32_MAX ? INT32_MAX : (value < INT32_MIN ? INT32_MIN : value);
    if (announced < 0) {
        return 0;
    }
    if (announced > kRequestBodyMax) {
        return kRequestBodyMax;
    }
    return static_cast<int>(announced);
}

int readBody(const BodyReader& reader, char* body, int length) {
    int got = 0;
    while (got < length) {
        const ssize_t n = reader(body + got, static_cast<std::size_t>(length - got));
        if (n > 0) {
            got += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        break;
    }
    body[got] = '\0';
    return got;
}
