// The reader's check of pipe_limits' atomicity experiment. Writer k (1 to 64) fills every
// byte of each of its records with the value k; the reader follows each writer's bytes
// through the stream and counts a record torn when its bytes did not come in one run
// (another writer's bytes came in between), whole otherwise. A split write counts once:
// the writer's next record starts afresh.
#pragma once

#include <cstddef>

const int max_writers = 64;

struct record_check {
    long long size;                 // bytes per record
    long long got[max_writers + 1]; // per writer: bytes received
    int pieces[max_writers + 1];    // per writer: runs its current record came in
    int last_writer;                // whose byte came last, across reads
    long long whole, torn, foreign; // foreign: bytes of no writer
};

inline void start_check(record_check &check, long long size) {
    check = {};
    check.size = size;
}

// The bytes of one read, in the order they came.
inline void check_bytes(record_check &check, const unsigned char *bytes, size_t count) {
    for (size_t i = 0; i < count; i++) {
        int writer = bytes[i];
        if (writer < 1 || writer > max_writers) {
            check.foreign++;
            check.last_writer = 0;
            continue;
        }
        long long at = check.got[writer] % check.size; // where in its record this byte falls
        if (at == 0)
            check.pieces[writer] = 1;
        else if (writer != check.last_writer)
            check.pieces[writer]++;
        check.last_writer = writer;
        if (++check.got[writer] % check.size == 0) {
            if (check.pieces[writer] == 1)
                check.whole++;
            else
                check.torn++;
        }
    }
}
