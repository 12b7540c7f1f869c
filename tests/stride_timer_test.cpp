// stride_timer as built for users: its output, and that the compiler kept its two sweeps
// as the experiment needs them.
#include "run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <sstream>

struct Instruction {
    unsigned long address;
    std::string mnemonic, operands;
};

// The instructions of `main` in `binary`, as objdump disassembles them.
static std::vector<Instruction> main_of(const std::string &binary) {
    std::string command = "objdump -d --no-show-raw-insn '" + binary + "'";
    FILE *pipe = popen(command.c_str(), "r");
    std::vector<Instruction> code;
    if (!pipe) return code;
    char line[512];
    bool inside = false;
    while (fgets(line, sizeof line, pipe)) {
        std::string text = line;
        if (text.find("<main>:") != std::string::npos)
            inside = true;
        else if (inside && text == "\n")
            break;
        else if (inside) {
            std::istringstream fields(text);
            Instruction i;
            std::string address;
            fields >> address >> i.mnemonic;
            std::getline(fields >> std::ws, i.operands);
            i.address = std::stoul(address, nullptr, 16);
            code.push_back(i);
        }
    }
    pclose(pipe);
    return code;
}

// A move whose destination, the last operand in AT&T syntax, is a memory operand.
static bool writes_memory(const Instruction &i) {
    std::string operands = i.operands.substr(0, i.operands.find('#'));
    while (!operands.empty() && operands.back() == ' ') operands.pop_back();
    return i.mnemonic.starts_with("mov") && operands.find(',') != std::string::npos &&
           operands.ends_with(")");
}

// What keeps `binary` from being the experiment: each sweep must be a loop of single
// 32-bit stores, the row sweep's inner loop walking along a row, the column sweep's inner
// loop stepping one whole row (80040 bytes, 0x138a8) at a time.
static std::vector<std::string> sweep_faults(const std::string &binary) {
    std::vector<Instruction> code = main_of(binary);
    if (code.empty()) return {"no main found in " + binary};
    std::vector<std::string> faults;
    for (const Instruction &i : code) {
        std::string text = i.mnemonic + " " + i.operands;
        if (i.mnemonic == "call" && std::regex_search(i.operands, std::regex("mem|bzero")))
            faults.push_back("block fill: " + text);
        if (i.mnemonic.starts_with("rep")) faults.push_back("string store: " + text);
        if (text.find("%xmm") != std::string::npos || text.find("%ymm") != std::string::npos ||
            text.find("%zmm") != std::string::npos)
            faults.push_back("vector instruction: " + text);
        if (writes_memory(i) && i.mnemonic != "movl")
            faults.push_back("store that is not one 32-bit store: " + text);
    }
    // Innermost loops: a backward jump with no other backward jump inside its body.
    std::vector<std::vector<Instruction>> store_loops;
    for (size_t j = 0; j < code.size(); j++) {
        if (code[j].mnemonic[0] != 'j') continue;
        unsigned long target = std::stoul(code[j].operands, nullptr, 16);
        if (target >= code[j].address) continue;
        std::vector<Instruction> body;
        bool innermost = true;
        for (size_t k = 0; k < j; k++)
            if (code[k].address >= target) {
                body.push_back(code[k]);
                if (code[k].mnemonic[0] == 'j' &&
                    code[k].operands.find("<main") != std::string::npos &&
                    std::stoul(code[k].operands, nullptr, 16) < code[k].address)
                    innermost = false;
            }
        int stores = 0;
        for (const Instruction &i : body) stores += writes_memory(i);
        if (innermost && stores > 0) store_loops.push_back(body);
        if (innermost && stores > 1) faults.push_back("an inner loop with several stores");
    }
    if (store_loops.size() != 2)
        return faults.push_back(std::to_string(store_loops.size()) + " inner store loops, not 2"),
               faults;
    auto steps_a_row = [](const std::vector<Instruction> &loop) {
        for (const Instruction &i : loop)
            if (i.operands.find("$0x138a8,") != std::string::npos) return true;
        return false;
    };
    if (steps_a_row(store_loops[0])) faults.push_back("the row sweep's inner loop steps a row");
    if (!steps_a_row(store_loops[1]))
        faults.push_back("the column sweep's inner loop does not step a whole row");
    return faults;
}

TEST(StrideTimer, TheSweepsAreKeptAsSeparateStoresInTheirOrder) {
    EXPECT_EQ(sweep_faults(e2e::program_path("stride_timer")), std::vector<std::string>{});
}

TEST(StrideTimer, APlainLoopBuiltAtO2IsCaught) {
    std::vector<std::string> faults = sweep_faults(STRIDE_PLAIN);
    ASSERT_FALSE(faults.empty());
    std::string all;
    for (const std::string &f : faults) all += f + "\n";
    EXPECT_NE(all.find("block fill"), std::string::npos) << all;
}

TEST(StrideTimer, PrintsTwoSweepTimes) {
    e2e::Options options;
    options.timeout = 240;
    e2e::Result r = e2e::run(e2e::program_path("stride_timer"), options);
    ASSERT_TRUE(r.exited && r.status == 0) << r.err;
    EXPECT_TRUE(std::regex_match(r.out, std::regex("\\.\\.\\.\\.\\.\\.:[0-9]+\\.\\.\\.\n"
                                                   "\\.\\.\\.\\.\\.\\.:[0-9]+\\.\\.\\.\n")))
        << r.out;
    EXPECT_EQ(r.err, "");
}

// Under an address-space limit the matrix cannot be had: said, with status 1, where a
// table fixed in the program would have ended it with a segmentation fault as it loaded.
TEST(StrideTimer, AMatrixThatCannotBeHadIsReported) {
    e2e::Options options;
    options.address_limit_kib = 1000000;
    e2e::Result r = e2e::run(e2e::program_path("stride_timer"), options);
    EXPECT_TRUE(r.exited && r.status == 1) << r.status << " " << r.signal;
    EXPECT_EQ(r.err, "stride_timer: cannot have the 1601600400-byte matrix: Cannot allocate "
                     "memory\n");
    EXPECT_EQ(r.out, "");
}
