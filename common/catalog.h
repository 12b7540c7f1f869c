// A message catalog (.mo) checked before gettext binds it: gettext maps the file and
// trusts its tables, so a truncated or damaged one crashes the program at its first
// message, or prints whatever memory the broken offsets point at.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Whether the file at `path` is a catalog whose every table and string lies inside it:
// the magic number in either byte order, revision 0 (what msgfmt writes for messages with
// no system-dependent parts, as all of the kit's are), each message's and translation's
// length and offset with the NUL gettext expects after it, and the hash table's entries.
inline bool catalog_is_sound(const std::string &path) {
    const size_t largest = 64u << 20; // the kit's catalogs are some hundreds of KiB
    FILE *file = fopen(path.c_str(), "rb");
    if (!file) return false;
    std::vector<unsigned char> bytes;
    unsigned char piece[65536];
    for (size_t got; (got = fread(piece, 1, sizeof piece, file)) > 0;) {
        bytes.insert(bytes.end(), piece, piece + got);
        if (bytes.size() > largest) break;
    }
    const bool read_whole = !ferror(file) && bytes.size() <= largest;
    fclose(file);
    if (!read_whole || bytes.size() < 28) return false;
    const uint32_t magic = 0x950412de;
    uint32_t first;
    memcpy(&first, bytes.data(), 4);
    const bool swapped = first != magic;
    if (swapped && __builtin_bswap32(first) != magic) return false;
    auto word = [&](size_t at) {
        uint32_t value;
        memcpy(&value, bytes.data() + at, 4);
        return swapped ? __builtin_bswap32(value) : value;
    };
    const uint64_t size = bytes.size(), count = word(8);
    if (word(4) != 0) return false;
    for (uint64_t table : {(uint64_t)word(12), (uint64_t)word(16)}) {
        if (table + 8 * count > size) return false;
        for (uint64_t k = 0; k < count; k++) {
            const uint64_t length = word(table + 8 * k), offset = word(table + 8 * k + 4);
            if (offset + length + 1 > size || bytes[offset + length] != 0) return false;
        }
    }
    const uint64_t hash_size = word(20), hash_table = word(24);
    if (hash_table + 4 * hash_size > size) return false;
    for (uint64_t k = 0; k < hash_size; k++)
        if (word(hash_table + 4 * k) > count) return false; // an entry is a message's index + 1
    return true;
}
