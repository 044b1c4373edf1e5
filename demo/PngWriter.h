// A small PNG writer for the demo's screenshots: 24-bit RGB, stored (not
// compressed) deflate blocks.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// rgb holds width x height pixels, three bytes each, rows from the top.
bool WritePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb);

// The pixels of a window as it is on the screen: its client area, or the
// whole window with frame and caption; three bytes each, rows from the top.
void CaptureWindow(HWND window, bool wholeWindow, int* width, int* height, std::vector<uint8_t>* rgb);

// A picture of a window as CaptureWindow takes it.
bool WriteWindowPng(HWND window, const std::string& path, bool wholeWindow);
