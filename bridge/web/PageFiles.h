// The page's own files (bridge/web/page/), built into korva-bridge so that it serves them
// wherever it is installed; the build writes their bytes into PageFiles.cpp
// (bridge/web/EmbedPage.cmake).
#pragma once

#include <cstddef>

struct PageFile {
    const char* name;  // as under bridge/web/page/, e.g. "korva.js"
    const unsigned char* data;
    std::size_t size;
};

extern const PageFile PageFiles[];
extern const std::size_t PageFileCount;
