// The reference-string generator: the same options give the same file, the shipped large
// example is what it makes, and what it makes is a valid "4_big.in".
#include "run.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

// Takes the arguments ready split, so a case can pass a word the string overload could not: " 3"
// stays one argument with its leading blank.
static e2e::Result generate(const std::vector<std::string> &args) {
    e2e::Options run_options;
    run_options.args = args;
    return e2e::run(e2e::program_path("gen_refs"), run_options);
}

// Splits at whitespace and knows no quotes, then calls the vector overload. A literal continued on
// a second line therefore needs a blank at the join, as after "--drift 200 ".
static e2e::Result generate(const std::string &options) {
    std::istringstream words(options);
    std::vector<std::string> args;
    for (std::string word; words >> word;) args.push_back(word);
    return generate(args);
}

TEST(Generator, TheSameOptionsGiveTheSameFile) {
    const std::string options = "--refs 5000 --pages 300 --blocks 7 --window 20 --seed 42";
    e2e::Result first = generate(options), second = generate(options);
    // Checked before the outputs are compared, since two failed runs with nothing written would
    // also be equal.
    EXPECT_TRUE(first.exited && first.status == 0) << first.err;
    EXPECT_EQ(first.out, second.out);
    EXPECT_NE(first.out, generate(options + " --seed 43").out);
}

TEST(Generator, TheShippedLargeExampleIsItsDefaultOutput) {
    e2e::Result made = generate("--refs 114513 --pages 4096 --blocks 64 --window 48 --drift 200 "
                                "--locality 0.9 --seed 1");
    // Compares the whole text, so a change in the order of the generator's draws shows here even
    // if its output is still valid.
    EXPECT_EQ(made.out, e2e::read_file(EXAMPLES_DIR "/big/4_big.in"));
}

TEST(Generator, WritesBlockCountReferencesInRangeAndTheEndMarker) {
    e2e::Result made = generate("--refs 3000 --pages 50 --blocks 9 --seed 5");
    std::istringstream numbers(made.out);
    int blocks, page, count = 0;
    numbers >> blocks;
    EXPECT_EQ(blocks, 9);
    std::set<int> pages;
    // Stops at the 0 marker or when no number can be read. If the text ended without the marker,
    // page would keep its last nonzero value and the check after the loop would fail. The marker
    // itself is not counted.
    while (numbers >> page && page != 0) {
        EXPECT_TRUE(page >= 1 && page <= 50) << page;
        pages.insert(page);
        count++;
    }
    EXPECT_EQ(page, 0);
    EXPECT_EQ(count, 3000);
    EXPECT_GT(pages.size(), 40u);

    e2e::Result cycle = generate("--cycle --refs 7 --pages 3 --blocks 2");
    // Seven references over three pages run 1 2 3, 1 2 3, 1; the block count 2 comes before them
    // and the 0 marker after.
    EXPECT_EQ(cycle.out, "2\n1 2 3 1 2 3 1 0\n");
}

TEST(Generator, RefusesOptionsOutsideTheirRangeNamingOptionAndValue) {
    // Each case pairs the arguments with a fragment the message must contain. 114514 is one more
    // than the 114513 accepted above. An escape byte must come back as the four characters \x1b,
    // not raw.
    const std::pair<std::vector<std::string>, const char *> cases[] = {
        {{"--refs", "114514"}, "'114514' for --refs"},
        {{"--refs", "abc"}, "'abc' for --refs"},
        {{"--pages", "0"}, "'0' for --pages"},
        {{"--locality", "2"}, "'2' for --locality"},
        {{"--blocks", "x"}, "'x' for --blocks"},
        {{"--seed", "99999999999999999999"}, "--seed"},
        {{"--seed"}, "'--seed' requires"},
        {{"--colour", "red"}, "'--colour'"},
        {{"stray"}, "'stray'"},
        // Option numbers are decimal digits only, as in every other program.
        {{"--refs", " 3"}, "' 3' for --refs"},
        {{"--refs", "+3"}, "'+3' for --refs"},
        {{"--locality", "0x0.8p0"}, "'0x0.8p0' for --locality"},
        {{"--locality", "1e-400"}, "'1e-400' for --locality"},
        {{"--locality", " 0.5"}, "' 0.5' for --locality"},
        {{"--pages", "\x1b[31m"}, "'\\x1b[31m' for --pages"},
        {{"\x1b[31m"}, "unexpected argument '\\x1b[31m'"}};
    for (const auto &[args, named] : cases) {
        e2e::Result r = generate(args);
        EXPECT_TRUE(r.exited && r.status == 2) << named;
        EXPECT_NE(r.err.find(named), std::string::npos) << named << ": " << r.err;
        EXPECT_EQ(r.out, "") << named;
    }
    // A bad option gets the same one-line hint as a bad value, not the whole usage.
    e2e::Result option = generate("--colour red");
    // Compares what follows the first line, to the end, so extra usage text fails. With no newline
    // at all, npos + 1 wraps to 0 and the whole message is compared.
    EXPECT_EQ(option.err.substr(option.err.find('\n') + 1),
              "Try 'gen_refs --help' for more information.\n");
    // Every 64-bit seed, as in every other tool.
    e2e::Result largest = generate("--refs 5 --seed 18446744073709551615");
    // 2^64 - 1 is the largest seed. Its output must also differ from that of 2^63 - 1, which a
    // seed cut down to the signed range would match.
    EXPECT_TRUE(largest.exited && largest.status == 0) << largest.err;
    EXPECT_NE(largest.out, generate("--refs 5 --seed 9223372036854775807").out);
    // One more than the largest seed is refused, and the message states the range.
    EXPECT_NE(generate("--seed 18446744073709551616")
                  .err.find("for --seed (a number from 0 to "
                            "2^64 - 1)"),
              std::string::npos);
    e2e::Result help = generate("--help");
    EXPECT_TRUE(help.exited && help.status == 0);
    EXPECT_TRUE(help.out.starts_with("usage: gen_refs")) << help.out;
}
