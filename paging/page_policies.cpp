// Seven page-replacement policies on one reference string, at every frame count asked for:
// a table of faults and fault rates (or CSV), Belady's anomaly where it occurs, and, for
// one policy at one frame count, the trace reference by reference or a worksheet.
//   page_policies [OPTIONS] [FILE]
// The policies and the run are in policies.cpp.
#include "io.h"
#include "policies.h"

#include "../common/start.h"

int main(int argc, char **argv) {
    start_program("page_policies", chinese, false, nullptr, flush_output);
    whole_lines_on_terminal = true;
    return paging::compare_policies(paging::read_options(argc, argv));
}
