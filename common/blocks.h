// A file read a block at a time, never whole, as the readers of outside input read it:
// the paging programs' reference strings and the banker's state files. One UTF-8
// byte-order mark at the very start is passed over.
#pragma once

#include "parse.h"

#include <cerrno>
#include <cstddef>
#include <unistd.h>

struct block_input {
    int fd = -1;
    size_t at = 0, end = 0; // the bytes taken, and the bytes at hand
    unsigned char bytes[1 << 16];
};

// Reads what comes next into the block after its first `kept` bytes, again after an
// interrupt: the count, 0 at the end of the file, -1 when the read fails (errno says why).
inline ssize_t read_more(block_input &in, size_t kept) {
    ssize_t count;
    while ((count = read(in.fd, in.bytes + kept, sizeof in.bytes - kept)) < 0 && errno == EINTR)
        continue;
    return count;
}

// Once the file is open: its first three bytes at hand where it has them (a pipe may
// deliver the mark a byte at a time), and the mark passed over. False when a read fails.
inline bool pass_byte_order_mark(block_input &in) {
    while (in.end < 3) {
        ssize_t count = read_more(in, in.end);
        if (count < 0) return false;
        if (count == 0) break;
        in.end += (size_t)count;
    }
    if (starts_with_byte_order_mark(in.bytes, in.end)) in.at = 3;
    return true;
}
