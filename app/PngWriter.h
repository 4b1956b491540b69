#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes RGBA pixels (top row first) as an 8-bit RGBA PNG file; false with a reason on failure.
bool writeRgbaPng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba,
                  std::string* error);
