// The shared headers: quoting and reading of numbers, on their own: every class of byte and
// character, the cut at the limit, and what %d and the options take.
#include "../common/options.h"
#include "../common/parse.h"
#include "../common/quote.h"
#include "../common/random.h"

#include <gtest/gtest.h>

TEST(Shown, EveryClassOfByteAndCharacter) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain 123 -+~", "plain 123 -+~"},
        {std::string("a\0b", 3), "a\\x00b"},                      // NUL
        {"\x1b[31mX", "\\x1b[31mX"},                              // escape sequence
        {"\t\r\n\x7f", "\\x09\\x0d\\x0a\\x7f"},                   // C0 controls and DEL
        {"\xff\xfe\x80", "\\xff\\xfe\\x80"},                      // never part of UTF-8
        {"\xc2\x9b", "\\xc2\\x9b"},                               // C1 control U+009B
        {"\xc2\xa0\xc3\xa9", "\xc2\xa0\xc3\xa9"},                 // U+00A0, é: visible
        {"\xe4\xb8\x80\xef\xbc\x91", "\xe4\xb8\x80\xef\xbc\x91"}, // 一, full-width 1
        {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},                 // a four-byte emoji
        {"\xe2\x80\x8b", "\\xe2\\x80\\x8b"},                      // zero width space
        {"\xe2\x80\xae", "\\xe2\\x80\\xae"},                      // direction override
        {"\xe2\x81\xa0", "\\xe2\\x81\\xa0"},                      // word joiner
        {"\xef\xbb\xbf", "\\xef\\xbb\\xbf"},                      // byte-order mark
        {"\xc0\x80", "\\xc0\\x80"},                               // overlong NUL
        {"\xe0\x80\xaf", "\\xe0\\x80\\xaf"},                      // overlong '/'
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},                      // a surrogate
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},             // past U+10FFFF
        {"\xe4\xb8", "\\xe4\\xb8"},                               // cut short at the end
        {"\xe4"
         "A",
         "\\xe4A"}, // cut short by ASCII
    };
    for (const auto &[text, expected] : cases) EXPECT_EQ(shown(text), expected) << expected;
}

TEST(Shown, ALongTokenIsCutAtTheLimitNeverInsideACharacter) {
    const std::string ten(10, 'x'), han = "\xe4\xb8\x80";
    const struct {
        std::string token;
        size_t limit;
        std::string expected;
    } cases[] = {
        {ten, 10, ten},                                               // at the limit: whole
        {ten + "y", 10, ten + "..."},                                 // one past: cut
        {std::string(9, 'x') + han, 10, std::string(9, 'x') + "..."}, // 一 would straddle
        {std::string(8, 'x') + han, 10, std::string(8, 'x') + "..."}, // ends just past
        {std::string(7, 'x') + han + "z", 10, std::string(7, 'x') + han + "..."},
        {std::string(10, 'x') + "\x1b", 10, ten + "..."},  // what is cut is not shown
        {"\x1b" + std::string(20, 'x'), 4, "\\x1bxxx..."}, // the limit counts bytes read
    };
    for (const auto &c : cases) EXPECT_EQ(shown_cut(c.token, c.limit), c.expected) << c.expected;
}

TEST(ParseNumber, TakesWhatPercentDTakesInAWholeToken) {
    const std::pair<const char *, long long> cases[] = {
        {"0", 0},
        {"7", 7},
        {"+7", 7},
        {"-7", -7},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483648LL},
        {"00000000000000000000000000000001", 1},
        {"-000000000000000000000000000002147483648", -2147483648LL},
    };
    for (const auto &[token, expected] : cases) {
        int value = 12345;
        EXPECT_TRUE(parse_number(token, value)) << token;
        EXPECT_EQ(value, expected) << token;
    }
    for (const char *token : {"", "+", "-", "+-1", "1-", "2147483648", "-2147483649",
                              "99999999999999999999", "1x", "0x10", " 1", "1 ", "１"}) {
        int value;
        EXPECT_FALSE(parse_number(token, value)) << token;
    }
}

TEST(OptionNumbers, DecimalDigitsOnlyWithinTheRange) {
    long long value = -1;
    EXPECT_TRUE(option_number("0", 0, 10, value) && value == 0);
    EXPECT_TRUE(option_number("007", 0, 10, value) && value == 7);
    EXPECT_TRUE(option_number("9223372036854775807", 0, LLONG_MAX, value) && value == LLONG_MAX);
    for (const char *text : {"", " 3", "3 ", "+3", "-3", "3.0", "0x3", "11", "9223372036854775808",
                             "99999999999999999999999"})
        EXPECT_FALSE(option_number(text, 0, 10, value)) << text;

    for (const auto &[text, expected] : std::initializer_list<std::pair<const char *, long long>>{
             {"64", 64}, {"4K", 4096}, {"4k", 4096}, {"3M", 3 << 20}, {"1G", 1 << 30}}) {
        EXPECT_TRUE(option_size(text, 1, 1LL << 40, value)) << text;
        EXPECT_EQ(value, expected) << text;
    }
    for (const char *text : {"", "K", "4Q", "4KB", "+4K", " 4K", "4 K", "-1M", "0", "2T", "2048G"})
        EXPECT_FALSE(option_size(text, 1, 1LL << 40, value)) << text;

    double fraction = -1;
    for (const auto &[text, expected] : std::initializer_list<std::pair<const char *, double>>{
             {"0", 0}, {"1", 1}, {"0.75", 0.75}, {".5", 0.5}, {"1.", 1}, {"1.000", 1}}) {
        EXPECT_TRUE(option_fraction(text, fraction)) << text;
        EXPECT_EQ(fraction, expected) << text;
    }
    for (const char *text : {"", ".", "1.5", "-0", "+0.5", " 0.5", "0.5 ", "0x0.8p0", "1e-400",
                             "5e-1", "nan", "inf", "0.5.1"})
        EXPECT_FALSE(option_fraction(text, fraction)) << text;
}

// The seeded generator gives the same numbers everywhere: splitmix64's published output for
// a state of 0, and draws below a bound that stay below it.
TEST(RandomNumbers, SplitmixAsPublishedAndSeedsAsWritten) {
    uint64_t state = 0;
    EXPECT_EQ(next_random(state), 0xe220a8397b1dcdafULL);
    EXPECT_EQ(next_random(state), 0x6e789e6aa1b965f4ULL);
    for (uint64_t bound : {1ULL, 3ULL, 1000000ULL, 1ULL << 63})
        for (int k = 0; k < 100; k++) EXPECT_LT(random_below(state, bound), bound);

    uint64_t seed = 7;
    EXPECT_TRUE(option_seed("18446744073709551615", seed));
    EXPECT_EQ(seed, UINT64_MAX);
    EXPECT_TRUE(option_seed("0", seed));
    EXPECT_EQ(seed, 0u);
    for (const char *text : {"", "18446744073709551616", "-1", "+1", " 1", "1 ", "0x10", "1e3"})
        EXPECT_FALSE(option_seed(text, seed)) << text;
}
