// HTML escaping of request bytes: the one routine through which every byte
// that comes from a request reaches the reply page.
#pragma once

#include <cstddef>
#include <cstdio>

// Writes the `size` bytes at `bytes` to `out`, with & < > " written as
// &amp; &lt; &gt; &quot;. Every other byte, a zero byte included, is written
// unchanged.
void writeEscapedBytes(std::FILE* out, const char* bytes, std::size_t size);

// The same for the zero-terminated `text`.
void writeEscaped(std::FILE* out, const char* text);
