#pragma once

#include <cstddef>

// The TAR image of data/builtin/, packed at build time and linked in from the BuiltinArchive library. Read it with
// CTARArchive::FromMemory.
extern const unsigned char g_BuiltinArchive[];
extern const size_t g_BuiltinArchiveSize;
