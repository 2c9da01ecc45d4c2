// HTML escaping of request bytes: the one routine through which every byte
// that comes from a request reaches the reply page.
#pragma once

#include <cstdio>

// Writes the zero-terminated `text` to `out`, with & < > " written as
// &amp; &lt; &gt; &quot;. Every other byte is written unchanged.
void writeEscaped(std::FILE* out, const char* text);
