// fork_tree with its script read from a file: the fuzzer writes files, and a script is a
// command-line argument. `fork_tree_script FILE ARGS...` runs fork_tree with ARGS, each
// SCRIPT among them replaced by the file's text up to its first NUL byte, as a shell would
// pass it.
#define main fork_tree_main
#include "../../process/fork_tree.cpp"
#undef main

#include <fstream>
#include <iterator>

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: fork_tree_script FILE ARGS...\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    script = script.substr(0, script.find('\0'));
    std::vector<char *> args = {(char *)"fork_tree"};
    for (int k = 2; k < argc; k++)
        args.push_back(strcmp(argv[k], "SCRIPT") == 0 ? script.data() : argv[k]);
    args.push_back(nullptr);
    return fork_tree_main((int)args.size() - 1, args.data());
}
