// The directory for the alerts' temporary files: the installation directory
// (getHomeDir) + "temp/", created when missing (mode 0700). Thread-safe.
#pragma once

#include <cstddef>

// Writes the directory, ending in '/', into buffer (size bytes with the
// NUL); an empty text when the installation directory is unknown or the
// text does not fit.
void getTempDir(size_t size, char* buffer);
