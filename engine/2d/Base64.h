#pragma once

namespace engine {

// Decodes standard base64 (RFC 4648 alphabet; other bytes are skipped; decoding stops at the
// first "="). Returns the decoded length and a new malloc'ed buffer through `out` (the caller
// frees it); 0 and null on error, such as a single character pending before "=".
int base64Decode(const unsigned char* in, unsigned int inLength, unsigned char** out);

} // namespace engine
