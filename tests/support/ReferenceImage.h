#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace engine_test {

// Compares an RGBA image (top row first) with a reference PNG committed under the source tree
// (`relativePath` from its root), channel by channel within `tolerance`; a few pixels may differ
// more (anti-aliased edges), at most `allowedFraction` of them. On a mismatch the image is
// written beside the test's working directory as <name>.actual.png for a person to look at.
// Only an explicit run with LINEHEROES_UPDATE_REFERENCES=1 (scripts/update-references) writes
// the reference itself.
::testing::AssertionResult matchesReference(const std::string& relativePath, const std::vector<uint8_t>& rgba,
                                            int width, int height, int tolerance = 10,
                                            double allowedFraction = 0.003);

// PNG reading and writing for the comparison (RGBA, top row first).
bool readPng(const std::string& path, std::vector<uint8_t>& rgba, int& width, int& height);
bool writePng(const std::string& path, const std::vector<uint8_t>& rgba, int width, int height);

} // namespace engine_test
