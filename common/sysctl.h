// A setting of the kernel's, a number in a file of /proc/sys, as the tools read it: the
// value, or nothing where the file cannot be read or holds no number (a container may
// hide it).
#pragma once

#include <cstdio>

inline bool read_sysctl(const char *path, long long &value) {
    FILE *file = fopen(path, "re");
    if (!file) return false;
    bool read = fscanf(file, "%lld", &value) == 1;
    fclose(file);
    return read;
}
