// A small PNG writer for the demo's screenshots: 24-bit RGB, stored (not
// compressed) deflate blocks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// rgb holds width x height pixels, three bytes each, rows from the top.
bool WritePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb);
