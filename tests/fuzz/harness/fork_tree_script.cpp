// fork_tree's script, read and checked whole under each setting of the kernel's rules,
// and each action said in words and replayed on the rules' model, as fork_tree -q -A
// does (nothing runs). The reader is linked as fork_tree links it: it returns its
// refusal, and exits nowhere.
#include "../../../process/fork_script.h"

#include <cstdint>
#include <string>

using namespace process_tree;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text((const char *)data, size); // as a shell passes it: up to a NUL byte
    text = text.substr(0, text.find('\0'));
    for (fork_rules rules : {fork_rules{false, false}, fork_rules{true, true}}) {
        fork_script script;
        if (!read_script(text.c_str(), rules, script).empty()) continue;
        rules_model replay;
        for (const action &act : script.actions) {
            action_text(script, act);
            if (!apply(replay, script, rules, act).empty()) __builtin_trap(); // read as valid
        }
    }
    return 0;
}
