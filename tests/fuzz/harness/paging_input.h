// The paging reader's own state, for the harnesses that include paging/io.cpp (after it):
// as a new process has it before each input, and the input's descriptor closed after it.
#pragma once

inline void start_paging_input() {
    input.at = input.end = 0;
    numbers_read = 0;
    cnt_works = 0;
    output_length = 0;
}

inline void end_paging_input() {
    if (input.fd > 2) close(input.fd);
    input.fd = -1;
}
