// Address translation: virtual addresses split into a page number and an offset, the page
// number walked through page tables of one or more levels (a TLB in front, if asked for),
// each entry read shown and counted; the tables' sizes for the whole address space and for
// what is mapped; the effective access time measured and by the textbook's formula.
//   translate_sim [-a LIST | --plain FILE | -n N] [-s SEED | --map FILE] [OPTIONS]
//   translate_sim --eat --hit H [-L L] --tlb-ns T --mem-ns M
#include "translation.h"

#include "../common/errors.h"
#include "../common/language.h"
#include "../common/lines.h"
#include "../common/options.h"
#include "../common/quote.h"
#include "../common/random.h"
#include "../common/start.h"
#include "../common/worksheet.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <getopt.h>
#include <string>
#include <vector>

using namespace translation;

// Turns a command line into a table layout and a list of addresses, then translates the addresses
// in order and prints what each step read. main calls read_options, whose -1 means go on and whose
// other values are exit statuses, and then simulate, or check_options for a worksheet. simulate
// needs the tables before the addresses, because random addresses are picked from the mapped
// pages, and both before the tables are placed. One TLB state is carried from address to address,
// so their order decides the hits. Quiz output passes through the same printing code with its
// answers replaced by blanks.
const char program[] = "translate_sim";

// N_ only marks the text for translation; the lookup happens where it is used, through _(), after
// the language has been set.
static const char usage_text[] =
    N_("usage: translate_sim [-a LIST | --plain FILE | -n N] [-s SEED | --map FILE] [OPTIONS]\n"
       "       translate_sim --eat --hit H [-L L] --tlb-ns T --mem-ns M\n"
       "Translates virtual addresses through page tables of one or more levels, a TLB in\n"
       "front if asked for: each entry read, the frame or the page fault, the references.\n"
       "  -a, --addresses LIST  the addresses, comma-separated: hex with 0x, or decimal\n"
       "      --plain FILE      the same, one a line; blank lines and # comments skipped\n"
       "  -n, --count N         without -a, N random addresses (default 10)\n"
       "      --valid P         of them, P percent in mapped pages (default 80)\n"
       "  -s, --seed N          the tables' seed and the addresses' (default 0)\n"
       "      --used P          with the seed, each entry valid with P percent (default 50)\n"
       "      --map FILE        the pages mapped instead: a line VPN FRAME each\n"
       "      --va-bits N       bits of a virtual address, 4 to 48 (default 32)\n"
       "      --page-size S     a power of two, K or M allowed (default 4K)\n"
       "  -L, --levels L        levels of tables, 1 to 8 (default: each table in a page)\n"
       "      --split LIST      each level's index bits, the top first; the rest the offset\n"
       "      --pte-bytes B     bytes of an entry, 1 to 8 (default 4)\n"
       "      --pa-bits N       bits of a physical address, up to 52 (default 32)\n"
       "      --tlb N           a TLB of N entries, 1 to 4096, in front of the tables\n"
       "      --tlb-policy P    lru (the default), fifo or random\n"
       "      --tlb-ns T        nanoseconds of a TLB lookup\n"
       "      --mem-ns M        nanoseconds of a memory reference\n"
       "      --eat             the effective access time by the formula alone, from\n"
       "                        --hit (0 to 1, or a percentage with %), -L, T and M\n"
       "  -t, --trace           a block per address: the walk, entry by entry\n"
       "  -q, --quiz            the same lines with the answers blank (-t gives them),\n"
       "                        the first line the command that made them\n"
       "      --student ID      a problem of the student's own: the seed drawn from ID\n"
       "                        and the class's secret\n"
       "      --class SECRET    that secret (default: OS_EXPERIMENTS_CLASS)\n"
       "      --check FILE      mark FILE, a worksheet filled in, against its key; the\n"
       "                        options from its first line where none are given\n"
       "      --no-key          with --check, not what was right where a blank is wrong\n"
       "      --csv             only CSV: address,vpn,offset,tlb,levels_read,frame,\n"
       "                        physical,fault\n"
       "  -h, --help            this help\n"
       "      --version         the kit's version\n"
       "Levels are numbered from the top, 1 the outermost; a table below the top exists\n"
       "where a mapped page lies under it, in the lowest frames no page takes. A fault is\n"
       "a TLB miss and is never put in the TLB. The formula: with the hit ratio a,\n"
       "a(T + M) + (1 - a)(T + (L + 1)M).\n");

namespace {

// In the three doubles -1 means not given, since 0 is a value a user may ask for. A tlb_entries of
// 0 means no TLB, as the option itself starts at 1.
struct options {
    layout shape;
    std::vector<uint64_t> addresses;
    const char *list = nullptr, *plain = nullptr, *map = nullptr;
    long long count = 10, valid = 80, used = 50, tlb_entries = 0;
    uint64_t seed = 0;
    tlb_policy policy = tlb_policy::lru;
    double tlb_ns = -1, mem_ns = -1, hit = -1;
    bool eat = false, trace = false, quiz = false, csv = false;
    worksheet_options sheet;
};

// What it returns goes up through read_options or simulate as the exit status.
int refuse(const std::string &why) {
    return report_usage_error(program, why);
}

// ---- Reading ----

// Nanoseconds: digits and at most one point, from 0 to 10^9.
bool read_time(const char *text, double &value) {
    // point is 1 or 0 and so serves as a length: for "12.5" whole is 2, point 1 and fraction 1,
    // and the text must end right after them. "5." and ".5" pass, "." has no digit, and a sign or
    // an exponent is refused.
    size_t whole = strspn(text, "0123456789"), point = text[whole] == '.';
    size_t fraction = strspn(text + whole + point, "0123456789");
    if (whole + fraction == 0 || text[whole + point + fraction] != '\0') return false;
    value = strtod(text, nullptr);
    // The value is written even when it is over the limit, so callers must go by the result and
    // not by the variable.
    return value <= 1e9;
}

// A hit ratio: a fraction from 0 to 1, or a percentage from 0 to 100 written with %.
bool read_hit(const char *text, double &value) {
    std::string number = text;
    const bool percent = number.ends_with("%");
    // The sign is removed before the number is read, and the limit is tested after the division:
    // "80%" becomes 0.8, while "101%" becomes 1.01 and is refused. Without the sign, "80" is
    // refused as well.
    if (percent) number.pop_back();
    if (!read_time(number.c_str(), value)) return false;
    if (percent) value /= 100;
    return value <= 1;
}

std::string add_address(options &o, const std::string &text, size_t number) {
    uint64_t address;
    if ((long long)o.addresses.size() >= max_addresses)
        return formatted(_("more than %lld addresses"), max_addresses);
    // Shifting out the va_bits low bits leaves something only when the address is 2^va_bits or
    // more. With 32 bits 0xffffffff leaves 0 and 0x100000000 leaves 1. va_bits is at most 48, so
    // the shift is within the 64 bits of the type.
    if (!read_number(text, address) || (address >> o.shape.va_bits))
        return formatted(_("address %zu '%s': a number below 2^%d, hex with 0x or decimal"), number,
                         shown_cut(text, 40).c_str(), o.shape.va_bits);
    o.addresses.push_back(address);
    return "";
}

// A list comes before a file, and a file before random addresses. The tables must be filled
// already, since the random branch picks from t.mapped. The first item refused ends the reading
// and its message is returned.
std::string read_addresses(options &o, const page_tables &t) {
    if (o.list) {
        size_t number = 0;
        for (const std::string &item : split_list(o.list)) {
            std::string why = add_address(o, item, ++number);
            if (!why.empty()) return why;
        }
        return "";
    }
    if (o.plain) {
        // A name of "-" reads standard input, which is not closed afterwards since it was not
        // opened here.
        FILE *file = strcmp(o.plain, "-") == 0 ? stdin : fopen(o.plain, "r");
        if (!file) return formatted(_("cannot open %s: %s"), shown(o.plain).c_str(), reason(errno));
        size_t number = 0;
        std::string refusal =
            read_item_lines(file, shown(o.plain), [&](const std::string &text, size_t) {
                return add_address(o, text, ++number);
            });
        if (file != stdin) fclose(file);
        return refusal;
    }
    // Random: a mapped page with --valid percent, else an unmapped one; any offset.
    uint64_t state = o.seed ^ 0xa5a5a5a5a5a5a5a5ULL;
    // At least one bit is left to the offset, so the page number has at most 47 bits and the shift
    // cannot overflow.
    const uint64_t pages = 1ULL << o.shape.vpn_bits();
    for (long long k = 0; k < o.count; k++) {
        uint64_t vpn;
        const bool mapped = (long long)random_below(state, 100) < o.valid;
        // The choice drawn gives way where it cannot be met: with nothing mapped an unmapped page
        // is taken, and with every page mapped a mapped one. The second condition also keeps the
        // loop below from running without end.
        if ((mapped && !t.mapped.empty()) || t.mapped.size() == pages) {
            vpn = t.mapped[(size_t)random_below(state, t.mapped.size())];
        } else {
            // Draws again until the page is not among the mapped ones. binary_search needs
            // t.mapped in ascending order.
            do vpn = random_below(state, pages);
            while (std::binary_search(t.mapped.begin(), t.mapped.end(), vpn));
        }
        // The offset is drawn below the page size, so it fills just the low bits that the shifted
        // page number leaves at zero. With an offset of 12 bits, page 5 and offset 0x2a give
        // 0x502a.
        o.addresses.push_back((vpn << o.shape.offset_bits) |
                              random_below(state, (uint64_t)o.shape.page_size()));
    }
    return "";
}

// Returns -1 to go on, or the status to leave with. Options that depend on one another are kept as
// text in the loop and worked out after it, so their order on the command line does not matter.
int read_options(int argc, char **argv, options &o) {
    enum {
        // Numbers from 256 up cannot collide with the letters of the short options, which
        // getopt_long returns from the same call.
        plain_option = 256,
        valid_option,
        used_option,
        map_option,
        va_option,
        page_option,
        split_option,
        pte_option,
        pa_option,
        tlb_option,
        policy_option,
        tlb_ns_option,
        mem_ns_option,
        eat_option,
        hit_option,
        csv_option,
    };
    static const option long_options[] = {{"addresses", required_argument, nullptr, 'a'},
                                          {"plain", required_argument, nullptr, plain_option},
                                          {"count", required_argument, nullptr, 'n'},
                                          {"valid", required_argument, nullptr, valid_option},
                                          {"seed", required_argument, nullptr, 's'},
                                          {"student", required_argument, nullptr, student_option},
                                          {"class", required_argument, nullptr, class_option},
                                          {"used", required_argument, nullptr, used_option},
                                          {"map", required_argument, nullptr, map_option},
                                          {"va-bits", required_argument, nullptr, va_option},
                                          {"page-size", required_argument, nullptr, page_option},
                                          {"levels", required_argument, nullptr, 'L'},
                                          {"split", required_argument, nullptr, split_option},
                                          {"pte-bytes", required_argument, nullptr, pte_option},
                                          {"pa-bits", required_argument, nullptr, pa_option},
                                          {"tlb", required_argument, nullptr, tlb_option},
                                          {"tlb-policy", required_argument, nullptr, policy_option},
                                          {"tlb-ns", required_argument, nullptr, tlb_ns_option},
                                          {"mem-ns", required_argument, nullptr, mem_ns_option},
                                          {"eat", no_argument, nullptr, eat_option},
                                          {"hit", required_argument, nullptr, hit_option},
                                          {"trace", no_argument, nullptr, 't'},
                                          {"quiz", no_argument, nullptr, 'q'},
                                          {"csv", no_argument, nullptr, csv_option},
                                          {"check", required_argument, nullptr, check_option},
                                          {"no-key", no_argument, nullptr, no_key_option},
                                          {"help", no_argument, nullptr, 'h'},
                                          {"version", no_argument, nullptr, version_option},
                                          {nullptr, 0, nullptr, 0}};
    // For values that are read without number_refusal: it builds the message and gives back the
    // status in one step.
    auto bad = [&](const char *name, const std::string &value, const std::string &why) {
        return refuse(value_refusal(name, value, why));
    };
    // Null means that the option was not given, which the checks after the loop rely on to tell a
    // default from a choice.
    const char *page_text = nullptr, *split_text = nullptr, *levels_text = nullptr;
    long long number = 0;
    layout &shape = o.shape;
    // Silences getopt_long's own messages; an option it does not know comes back as '?' and falls
    // to the default case.
    opterr = 0;
    bool seed_given = false;
    for (int c; (c = getopt_long(argc, argv, "a:n:s:L:tqh", long_options, nullptr)) != -1;) {
        std::string why;
        switch (c) {
        case 'a':
            // A second -a is refused, while for the options that simply store a value the last one
            // given counts.
            if (o.list) return refuse(_("-a is given twice: a run has one list of addresses"));
            o.list = optarg;
            break;
        case plain_option:
            o.plain = optarg;
            break;
        case 'n':
            why = number_refusal("--count", optarg, 1, max_addresses, o.count);
            break;
        case valid_option:
            why = number_refusal("--valid", optarg, 0, 100, o.valid);
            break;
        case 's':
            seed_given = true;
            if (!option_seed(optarg, o.seed)) return bad("--seed", optarg, _("a number from 0 up"));
            break;
        case used_option:
            why = number_refusal("--used", optarg, 0, 100, o.used);
            break;
        case map_option:
            o.map = optarg;
            break;
        case va_option:
            why = number_refusal("--va-bits", optarg, 4, 48, number);
            // number may hold nothing useful after a refusal, but then why is not empty and the
            // function returns before the layout is used.
            shape.va_bits = (int)number;
            break;
        case page_option:
            page_text = optarg;
            break;
        case 'L':
            levels_text = optarg;
            break;
        case split_option:
            split_text = optarg;
            break;
        case pte_option:
            why = number_refusal("--pte-bytes", optarg, 1, 8, number);
            shape.pte_bytes = (int)number;
            break;
        case pa_option:
            why = number_refusal("--pa-bits", optarg, 2, 52, number);
            shape.pa_bits = (int)number;
            break;
        case tlb_option:
            why = number_refusal("--tlb", optarg, 1, max_tlb, o.tlb_entries);
            break;
        case policy_option: {
            int found = -1;
            for (int k = 0; k < 3; k++)
                if (strcmp(optarg, tlb_policy_names[k]) == 0) found = k;
            if (found < 0) return bad("--tlb-policy", optarg, _("lru, fifo or random"));
            // The position in tlb_policy_names is taken as the enum's value, so the names and the
            // enum must keep the same order.
            o.policy = (tlb_policy)found;
            break;
        }
        case tlb_ns_option:
            if (!read_time(optarg, o.tlb_ns))
                return bad("--tlb-ns", optarg, _("nanoseconds, from 0 to 1000000000"));
            break;
        case mem_ns_option:
            if (!read_time(optarg, o.mem_ns))
                return bad("--mem-ns", optarg, _("nanoseconds, from 0 to 1000000000"));
            break;
        case eat_option:
            o.eat = true;
            break;
        case hit_option:
            if (!read_hit(optarg, o.hit))
                return bad("--hit", optarg, _("a fraction from 0 to 1, or a percentage with %"));
            break;
        case 't':
            o.trace = true;
            break;
        case 'q':
            o.quiz = true;
            break;
        case csv_option:
            o.csv = true;
            break;
        default:
            // What the worksheet options do not claim goes to common_option, including --help,
            // --version and unknown options.
            if (take_sheet_option(c, o.sheet)) break;
            common_option(c, program, argv, long_options, _(usage_text));
        }
        // The cases that use number_refusal only set why, and it is tested here once for them.
        if (!why.empty()) return refuse(why);
    }
    if (optind < argc)
        return refuse(
            formatted(_("unexpected argument '%s'"), shown_cut(argv[optind], 40).c_str()));
    // Runs after the loop because it needs to know whether -s was given anywhere on the line, and
    // before the layout is checked so that its refusal comes first.
    if (std::string why = settle_sheet(program, o.sheet, argc, argv, seed_given, o.seed);
        !why.empty())
        return refuse(why);
    if (o.sheet.check) return -1; // its options are checked when the worksheet is known
    if (o.eat) {
        if (o.hit < 0 || o.tlb_ns < 0 || o.mem_ns < 0)
            return refuse(_("--eat needs --hit, --tlb-ns and --mem-ns"));
        // The formula uses only the number of levels, so any single entry in split stands for one
        // level. Returning here skips the checks of page size and address bits, which do not enter
        // the formula.
        if (!levels_text) {
            o.shape.split = {1}; // the textbooks' exercises: one level
            return -1;
        }
    } else if (o.hit >= 0) {
        return refuse(_("--hit is for --eat: a run measures its own hit ratio"));
    }
    if (levels_text && split_text)
        return refuse(_("-L and --split both give the levels: give one"));
    if (page_text) {
        long long size;
        // A power of two has one bit set, so removing the lowest one must leave 0. The page size
        // then gives the offset's width by its trailing zeros: 4096 gives 12.
        if (!option_size(page_text, 2, 1LL << 30, size) || (size & (size - 1)))
            return bad("--page-size", page_text, _("a power of two from 2 to 1G, K or M allowed"));
        shape.offset_bits = __builtin_ctzll((unsigned long long)size);
    }
    if (split_text) {
        int bits = 0;
        for (const std::string &item : split_list(split_text)) {
            long long each;
            // The count is tested before the push, so split cannot grow beyond max_levels.
            if (!option_number(item.c_str(), 1, 40, each) || (int)shape.split.size() == max_levels)
                return bad("--split", split_text,
                           formatted(_("at most %d numbers of bits, each 1 to 40"), max_levels));
            shape.split.push_back((int)each);
            bits += (int)each;
        }
        // Fewer bits than the address, not as many, because the offset must keep at least one.
        // This also keeps the shifts by va_bits - bits below in range.
        if (bits >= shape.va_bits)
            return bad("--split", split_text,
                       formatted(_("index bits fewer than the %d of --va-bits"), shape.va_bits));
        // Both options fix the offset, so they must agree. With 32-bit addresses, --split 10,10
        // leaves 12 bits, which matches --page-size 4K and contradicts 8K.
        if (page_text && shape.va_bits - bits != shape.offset_bits)
            return refuse(formatted(_("--split %s leaves an offset of %d bits, pages of %lld "
                                      "bytes; --page-size %s says otherwise"),
                                    shown_cut(split_text, 40).c_str(), shape.va_bits - bits,
                                    1LL << (shape.va_bits - bits),
                                    shown_cut(page_text, 40).c_str()));
        shape.offset_bits = shape.va_bits - bits;
    }
    // Catches a large page with small addresses, such as the default 4K with --va-bits 12, where
    // the page number would have no bits to index a table with.
    if (shape.offset_bits >= shape.va_bits)
        return refuse(formatted(_("pages of %lld bytes leave no page number in %d-bit addresses"),
                                shape.page_size(), shape.va_bits));
    // At least one bit must be left for the frame number after the offset is taken from the
    // physical address.
    if (shape.pa_bits <= shape.offset_bits)
        return refuse(formatted(_("%d-bit physical addresses hold no frame of %lld bytes"),
                                shape.pa_bits, shape.page_size()));
    if (levels_text) {
        long long levels;
        // In a run each level needs at least one index bit, so there can be no more levels than
        // bits in the page number. With --eat no table is built, and only max_levels limits the
        // number.
        if (!option_number(levels_text, 1, max_levels, levels) ||
            (!o.eat && levels > shape.vpn_bits()))
            return bad("-L", levels_text,
                       formatted(_("a number from 1 to %d"),
                                 o.eat ? max_levels : std::min(max_levels, shape.vpn_bits())));
        shape.split = split_evenly(shape.vpn_bits(), (int)levels);
    }
    // Still empty only when neither -L nor --split was given. This must come after the offset is
    // settled, since the number of index bits to share out depends on it.
    if (shape.split.empty())
        shape.split = split_evenly(shape.vpn_bits(), levels_within_a_page(shape));
    // The bools add up as 0 or 1 each, so a sum above 1 means that two of them were given.
    if (o.trace + o.quiz + o.csv > 1)
        return refuse(_("--trace, --quiz and --csv cannot be used together"));
    if (o.list && o.plain)
        return refuse(_("-a and --plain are two sources of addresses: give one"));
    // A time that was not given is negative, so the two tests differ exactly when one time came
    // without the other.
    if ((o.tlb_ns >= 0) != (o.mem_ns >= 0)) return refuse(_("--tlb-ns and --mem-ns go together"));
    if (o.tlb_ns >= 0 && !o.tlb_entries && !o.eat)
        return refuse(_("--tlb-ns times a TLB: give --tlb N"));
    return -1;
}

// ---- Output ----

const char blank[] = "____";

std::string hex(uint64_t value, int bits) {
    // Four bits make a digit, rounded up, and zeros fill the width: 32 bits give 8 digits, and so
    // do 30. Addresses of one run thus line up.
    return formatted("0x%0*llx", (bits + 3) / 4, (unsigned long long)value);
}

std::string decimals(double value, int places) {
    return formatted("%.*f", places, value);
}

std::string list_of(const std::vector<int> &numbers) {
    std::string text;
    // The separator goes before each number but the first, which is known by the text still being
    // empty.
    for (int n : numbers) text.append(text.empty() ? "" : ", ").append(std::to_string(n));
    return text;
}

// "0.80 x (20 + 100) + 0.20 x (20 + 2 x 100) = 140.00 ns"
std::string formula(double hit, int levels, double t, double m) {
    // A hit costs one lookup and one reference, a miss the lookup, one reference per level and the
    // one for the data. With a hit ratio of 0.5, two levels, T 20 and M 100 that is 0.5 x 120 +
    // 0.5 x 320 = 220.
    const double value = hit * (t + m) + (1 - hit) * (t + (levels + 1) * m);
    return formatted("%.2f \u00d7 (%g + %g) + %.2f \u00d7 (%g + %d \u00d7 %g) = %.2f ns", hit, t, m,
                     1 - hit, t, levels + 1, m, value);
}

int print_formula_only(const options &o) {
    printf(_("effective access time, a(T + M) + (1 - a)(T + (L + 1)M), with the hit ratio a "
             "%s, T %g ns, M %g ns, L %d:\n"),
           decimals(o.hit, 4).c_str(), o.tlb_ns, o.mem_ns, o.shape.levels());
    printf("%s\n", formula(o.hit, o.shape.levels(), o.tlb_ns, o.mem_ns).c_str());
    return 0;
}

// Prints what is needed to work the exercise by hand, so nothing here is blanked in a quiz.
void print_header(const options &o, const page_tables &t) {
    const layout &s = o.shape;
    printf(_("virtual addresses of %d bits: a page number of %d bits (index bits, level by "
             "level: %s) and an offset of %d bits; pages of %lld bytes\n"),
           s.va_bits, s.vpn_bits(), list_of(s.split).c_str(), s.offset_bits, s.page_size());
    printf(_("physical addresses of %d bits: %lld frames; entries of %d bytes\n"), s.pa_bits,
           s.frames(), s.pte_bytes);
    if (o.map)
        printf(_("page tables from %s: %zu pages mapped\n"), shown(o.map).c_str(), t.mapped.size());
    else
        printf(_("page tables from seed %llu, each entry valid with %lld percent: %zu pages "
                 "mapped\n"),
               (unsigned long long)o.seed, o.used, t.mapped.size());
    if (o.tlb_entries)
        printf(_("a TLB of %lld entries, %s\n"), o.tlb_entries, tlb_policy_names[(int)o.policy]);
}

// The tables' sizes: for every page of the address space, and for the pages mapped.
void print_sizes(const options &o, const page_tables &t) {
    const layout &s = o.shape;
    std::vector<long long> existing = tables_per_level(t);
    // The table is built as text first, because a column's width depends on its longest cell, and
    // the headings change with the language.
    std::vector<std::vector<std::string>> rows = {{_("level"), _("entries"), _("bytes each"),
                                                   _("tables, all"), _("bytes, all"),
                                                   _("tables, mapped"), _("bytes, mapped")}};
    long double all_total = 0, mapped_total = 0;
    int above = 0;
    for (int k = 0; k < s.levels(); k++) {
        const long long entries = 1LL << s.split[(size_t)k];
        const long long bytes = entries * s.pte_bytes;
        // A level has one table for each combination of the index bits above it, 2^above. With
        // index bits 10 and 10 and entries of 4 bytes, level 1 is 1 table of 4096 bytes and level
        // 2 is 1024 of them, 4194304 bytes, 4198400 in total.
        const long double all = std::ldexp((long double)1, above);
        all_total += all * bytes;
        mapped_total += (long double)existing[(size_t)k] * bytes;
        rows.push_back({std::to_string(k + 1), std::to_string(entries), std::to_string(bytes),
                        formatted("%.0Lf", all), formatted("%.0Lf", all * bytes),
                        std::to_string(existing[(size_t)k]),
                        std::to_string(existing[(size_t)k] * bytes)});
        // Added after the row is made, so that the top level counts with 0 bits above it and thus
        // one table.
        above += s.split[(size_t)k];
    }
    rows.push_back({_("all"), "", "", "", formatted("%.0Lf", all_total), "",
                    formatted("%.0Lf", mapped_total)});
    std::vector<int> widths(rows[0].size(), 0);
    for (const auto &row : rows)
        for (size_t c = 0; c < row.size(); c++)
            widths[c] = std::max(widths[c], display_width(row[c]));
    for (const auto &row : rows) {
        std::string line = left_in(row[0], widths[0]);
        for (size_t c = 1; c < row.size(); c++)
            line.append("  ").append(right_in(row[c], widths[c]));
        while (line.ends_with(" ")) line.pop_back();
        printf("%s\n", line.c_str());
    }
}

// Shows one translation. The virtual address stays visible in a quiz, being the question, while
// each value worked out from it goes through answer.
void print_walk(const options &o, const walk &w) {
    const layout &s = o.shape;
    auto answer = [&](const std::string &value) { return o.quiz ? std::string(blank) : value; };
    std::vector<int> indices;
    for (const level_read &r : w.levels) indices.push_back((int)r.index);
    printf(_("%s: page %s, offset %s; indices %s\n"), hex(w.address, s.va_bits).c_str(),
           answer(std::to_string(w.vpn)).c_str(), answer(std::to_string(w.offset)).c_str(),
           answer(list_of(indices)).c_str());
    if (o.tlb_entries) {
        // The evicted page is joined to the hit or miss before blanking, so a quiz does not give
        // away that an entry was pushed out.
        std::string tlb = w.tlb_hit ? _("hit") : _("miss");
        if (w.evicted >= 0) tlb += formatted(_(", evicts page %lld"), w.evicted);
        printf(_("  TLB: %s\n"), answer(tlb).c_str());
    }
    for (size_t k = 0; k < w.levels.size(); k++) {
        const level_read &r = w.levels[k];
        // The three cases are an entry the walk did not read, a valid one with what it holds, and
        // an invalid one, for which no content is shown.
        std::string read =
            !r.read ? _("not read")
            : r.valid
                ? formatted(_("entry %llu at %s holds %lld, valid"), (unsigned long long)r.index,
                            hex(r.entry_address, s.pa_bits).c_str(), r.holds)
                : formatted(_("entry %llu at %s invalid"), (unsigned long long)r.index,
                            hex(r.entry_address, s.pa_bits).c_str());
        printf(_("  level %zu: %s\n"), k + 1, answer(read).c_str());
    }
    std::string result =
        w.fault_level
            ? formatted(_("page fault at level %d, entry %llu; %d memory references"),
                        w.fault_level,
                        (unsigned long long)w.levels[(size_t)w.fault_level - 1].index, w.references)
            : formatted(_("frame %lld, physical %s; %d memory references"), w.frame,
                        hex(w.physical, s.pa_bits).c_str(), w.references);
    printf("  %s\n", answer(result).c_str());
}

// Returns the exit status. Each step before the TLB is set up runs only while refusal is empty, so
// the first reason met is the one reported, and it is reported before any output is printed.
int simulate(options &o) {
    if (o.eat) return print_formula_only(o);
    page_tables t;
    t.shape = o.shape;
    std::string refusal;
    if (o.map) {
        FILE *file = strcmp(o.map, "-") == 0 ? stdin : fopen(o.map, "r");
        if (!file)
            return refuse(formatted(_("cannot open %s: %s"), shown(o.map).c_str(), reason(errno)));
        refusal = read_map(file, shown(o.map), t);
        if (file != stdin) fclose(file);
    } else {
        refusal = draw_tables(t, o.seed, o.used);
    }
    if (refusal.empty()) refusal = read_addresses(o, t);
    // Comes after the addresses are read, because the addresses are one of its inputs.
    if (refusal.empty()) refusal = place_tables(t, o.addresses);
    if (!refusal.empty()) return refuse(refusal);

    tlb cache;
    cache.capacity = o.tlb_entries;
    cache.policy = o.policy;
    // Derived from the seed with another constant than the one for the addresses, so that draws
    // made for the TLB do not follow theirs. The same seed and options repeat the run.
    cache.state = o.seed ^ 0x3c3c3c3c3c3c3c3cULL;
    if (o.csv) printf("address,vpn,offset,tlb,levels_read,frame,physical,fault\n");
    if (!o.csv) {
        if (o.trace) printf(_("The walk of each address, entry by entry\n"));
        // A filled sheet gets the same command line and exercise text as a quiz, but its answers
        // are printed, since blanking looks at quiz alone.
        if (o.quiz || o.sheet.filled)
            printf("%s\n", command_comment(program, o.sheet.args).c_str());
        if (o.quiz || o.sheet.filled)
            printf(_("Exercise: for each address write its page number, offset and indices%s, "
                     "each entry read (its address and what it holds), and the frame and "
                     "physical address or the page fault; then the totals\n"),
                   o.tlb_entries ? _(", the TLB's hit or miss") : "");
        print_header(o, t);
        print_sizes(o, t);
    }
    long long faults = 0, hits = 0, references = 0, good = 0, good_references = 0;
    for (uint64_t address : o.addresses) {
        // translate is handed the one cache for the whole run, so an address can hit on what an
        // earlier one left there.
        walk w = translate(t, cache, address);
        faults += w.fault_level != 0;
        hits += w.tlb_hit;
        references += w.references;
        // The translations without a fault are counted apart, because the access time further down
        // is measured over those alone.
        if (!w.fault_level) good++, good_references += w.references;
        // The strings made inside the call live until the printf ends, which is what makes their
        // c_str() pointers usable here. An address that faults leaves frame and physical empty,
        // and one that does not leaves fault empty.
        if (o.csv)
            printf("%s,%llu,%llu,%s,%d,%s,%s,%s\n", hex(w.address, o.shape.va_bits).c_str(),
                   (unsigned long long)w.vpn, (unsigned long long)w.offset,
                   o.tlb_entries ? (w.tlb_hit ? "hit" : "miss") : "", w.levels_read,
                   w.fault_level ? "" : std::to_string(w.frame).c_str(),
                   w.fault_level ? "" : hex(w.physical, o.shape.pa_bits).c_str(),
                   w.fault_level ? std::to_string(w.fault_level).c_str() : "");
        else if (o.trace || o.quiz || o.sheet.filled)
            print_walk(o, w);
    }
    // CSV stops before the totals, so its output is the heading and one row per address.
    if (o.csv) return 0;
    const long long n = (long long)o.addresses.size();
    auto answer = [&](const std::string &value) { return o.quiz ? std::string(blank) : value; };
    // The ratio is over the translations as a whole, those with a fault included, and is 0 if
    // there are none, which avoids a division by zero.
    const double ratio = n ? (double)hits / (double)n : 0;
    printf(_("%lld translations: %s page faults, %s TLB hits (a hit ratio of %s), %s memory "
             "references per translation\n"),
           n, answer(std::to_string(faults)).c_str(),
           answer(o.tlb_entries ? std::to_string(hits) : "-").c_str(),
           answer(o.tlb_entries ? decimals(ratio, 4) : "-").c_str(),
           answer(decimals(n ? (double)references / (double)n : 0, 2)).c_str());
    if (o.tlb_ns >= 0) {
        // One lookup per translation and M per reference, shared over the translations without a
        // fault. With 4 of them taking 1 reference and 6 taking 3, there are 22 references, and T
        // 20 with M 100 gives (200 + 2200) / 10 = 240.
        const double measured =
            good ? (o.tlb_ns * (double)good + o.mem_ns * (double)good_references) / (double)good
                 : 0;
        printf(_("effective access time over the %s translations without a fault: %s ns\n"),
               answer(std::to_string(good)).c_str(), answer(decimals(measured, 2)).c_str());
        // This uses the ratio over the whole run, so page faults can set it apart from the
        // measured time. With 4 hits in 10 translations and two levels it gives 240, but two more
        // that fault make the ratio 4 / 12 and the result 253.33.
        printf(_("by the formula a(T + M) + (1 - a)(T + (L + 1)M): %s\n"),
               answer(formula(ratio, o.shape.levels(), o.tlb_ns, o.mem_ns)).c_str());
    }
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    start_program(program, english, true);
    options o;
    int status = read_options(argc, argv, o);
    // Status 0 also ends the program here; only a negative one means that there is something to
    // run.
    if (status >= 0) return status;
    if (!o.sheet.check) return simulate(o);
    // Marks the worksheet o.sheet.check, filled in by a student, against the key of the
    // options that make it: a run, not the formula alone.
    auto read = [](int argc, char **argv, options &sheet) {
        int status = read_options(argc, argv, sheet);
        // The formula alone prints no walks to mark, so options with --eat are refused. A status
        // from read_options itself is passed on unchanged.
        if (status < 0 && sheet.eat)
            return refuse(_("the worksheet's options: a worksheet is made with -q"));
        return status;
    };
    return check_options(program, o, read, [](options &sheet) { return simulate(sheet); });
}
