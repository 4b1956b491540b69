#pragma once

namespace engine {

// Decodes standard base64 (A-Z, a-z, 0-9, "+", "/"). Bytes outside the alphabet are skipped
// and decoding stops at the first "=". After "=", two pending characters give one byte and
// three give two; a single pending character is an error. Without "=", an incomplete last
// group is dropped. On success *out is a new malloc'ed buffer (inLength * 3 / 4 + 1 bytes, the
// caller frees it) and the decoded length is returned; on error 0 with *out null.
int base64Decode(const unsigned char* in, unsigned int inLength, unsigned char** out);

} // namespace engine
