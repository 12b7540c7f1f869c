// lock_graph's script, read and checked whole, put in order and each action said in
// words, as lock_graph -q --ordered -A does (nothing runs). The reader is linked as
// lock_graph links it: it returns its refusal, and exits nowhere.
#include "../../../banker/lock_script.h"
#include "../../../common/options.h"

#include <cstdint>
#include <cstdio>
#include <string>

using namespace deadlock;

static FILE *notes;

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    notes = fopen("/dev/null", "w");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text((const char *)data, size); // as a shell passes it: up to a NUL byte
    text = text.substr(0, text.find('\0'));
    lock_script script;
    if (!read_script(split_list(text.c_str()), script).empty()) return 0;
    order_requests(script, true, notes);
    for (const action &act : script.actions) fputs(action_text(script, act).c_str(), notes);
    return 0;
}
