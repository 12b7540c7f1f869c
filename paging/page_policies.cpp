// Seven page-replacement policies on one reference string, at every frame count asked for:
// a table of faults and fault rates (or CSV), Belady's anomaly where it occurs, and, for
// one policy at one frame count, the trace reference by reference or a worksheet.
//   page_policies [OPTIONS] [FILE]
//
// LRU, MRU, OPT and UNOPT are stack algorithms: each ranks the pages by a priority that does
// not depend on the memory size, and the memory of n frames always holds the n pages of
// highest priority, so one pass over the string that keeps the pages in priority order
// gives the faults at every frame count (Mattson's stack processing). FIFO, RAND and CLOCK
// are not, and are replayed once per frame count, the frame counts spread over the cores.
#include "io.h"

#include "../common/common.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <getopt.h>
#include <string>
#include <thread>
#include <vector>

const int max_frames = 1000000;

enum { FIFO, LRU, MRU, OPT, UNOPT, RAND, CLOCK, policy_count };
const char *const policy_names[policy_count] = {"FIFO",  "LRU",  "MRU",  "OPT",
                                                "UNOPT", "RAND", "CLOCK"};
const bool is_stack_algorithm[policy_count] = {false, true, true, true, true, false, false};

// The string with its pages numbered densely from 0, and for every reference t the next
// reference to the same page (never: `cnt_works` + 1).
static std::vector<int> dense;
static std::vector<int> next_use;
static std::vector<int> page_value; // dense number -> page number
static int distinct;

static std::vector<int> policies; // in the order asked
static std::vector<int> frame_counts;
static uint64_t seed;
static int clock_bits = 1;

static void number_pages() {
    page_value.assign(works + 1, works + cnt_works + 1);
    std::sort(page_value.begin(), page_value.end());
    page_value.erase(std::unique(page_value.begin(), page_value.end()), page_value.end());
    distinct = (int)page_value.size();
    dense.assign(cnt_works + 1, 0);
    for (int t = 1; t <= cnt_works; t++)
        dense[t] = (int)(std::lower_bound(page_value.begin(), page_value.end(), works[t]) -
                         page_value.begin());
    next_use.assign(cnt_works + 1, cnt_works + 1);
    std::vector<int> seen_at(distinct, cnt_works + 1);
    for (int t = cnt_works; t >= 1; t--) {
        next_use[t] = seen_at[dense[t]];
        seen_at[dense[t]] = t;
    }
}

// How much a stack algorithm wants to keep a page last referenced at `last` (higher keeps):
// LRU the most recent, MRU the least recent, OPT the soonest needed again, UNOPT the latest
// (never again counts as latest). Among pages never needed again, OPT and UNOPT keep the
// most recent, so that every two pages rank differently.
static long long keep_rank(int policy, int last) {
    long long next = next_use[last];
    switch (policy) {
    case LRU:
        return last;
    case MRU:
        return -(long long)last;
    case OPT:
        return (cnt_works + 1 - next) << 20 | last;
    default:
        return next << 20 | last; // UNOPT
    }
}

// ---- One memory of `frames` frames, replayed reference by reference ----

struct memory {
    int policy, frames, used = 0, hand = 0;
    std::vector<int> page;     // per frame: its page, or -1 while free
    std::vector<int> frame_of; // per page: its frame, or -1 when not resident
    std::vector<int> last;     // per frame: when its page was referenced last
    std::vector<int> counter;  // per frame: CLOCK's use counter
    uint64_t random;           // RAND's generator state
};

static void reset(memory &m, int policy, int frames) {
    m.policy = policy, m.frames = frames, m.used = 0, m.hand = 0;
    m.page.assign(frames, -1);
    m.frame_of.assign(distinct, -1);
    m.last.assign(frames, 0);
    m.counter.assign(frames, 0);
    m.random = seed;
}

// The frame whose page each policy evicts when every frame is in use.
static int fifo_victim(memory &m) {
    int frame = m.hand; // the frames were filled in order and are refilled in the same order
    m.hand = (m.hand + 1) % m.frames;
    return frame;
}

static int rand_victim(memory &m) {
    return (int)random_below(m.random, (uint64_t)m.frames); // no bias to low frames
}

static int clock_victim(memory &m) {
    while (m.counter[m.hand] > 0) {
        m.counter[m.hand]--;
        m.hand = (m.hand + 1) % m.frames;
    }
    return m.hand;
}

static int ranked_victim(memory &m) { // LRU, MRU, OPT, UNOPT: the page least worth keeping
    int frame = 0;
    for (int f = 1; f < m.frames; f++)
        if (keep_rank(m.policy, m.last[f]) < keep_rank(m.policy, m.last[frame])) frame = f;
    return frame;
}

// Replays reference t; returns -2 on a hit, -1 on a fault into a free frame, otherwise the
// page (dense number) evicted.
static int reference(memory &m, int t) {
    int p = dense[t], frame = m.frame_of[p], victim = -1;
    const int full_counter = (1 << clock_bits) - 1;
    if (frame >= 0) {
        m.last[frame] = t;
        m.counter[frame] = full_counter;
        return -2;
    }
    if (m.used < m.frames) {
        frame = m.used++;
    } else {
        switch (m.policy) {
        case FIFO:
            frame = fifo_victim(m);
            break;
        case RAND:
            frame = rand_victim(m);
            break;
        case CLOCK:
            frame = clock_victim(m);
            break;
        default:
            frame = ranked_victim(m);
            break;
        }
        victim = m.page[frame];
        m.frame_of[victim] = -1;
    }
    m.page[frame] = p;
    m.frame_of[p] = frame;
    m.last[frame] = t;
    m.counter[frame] = full_counter;
    if (m.policy == CLOCK) m.hand = (frame + 1) % m.frames; // past the frame just loaded
    return victim;
}

static long long replay_faults(memory &m, int policy, int frames) {
    if (frames >= distinct) return distinct; // nothing is ever evicted: one fault per page
    reset(m, policy, frames);
    long long faults = 0;
    for (int t = 1; t <= cnt_works; t++) faults += reference(m, t) != -2;
    return faults;
}

// ---- A stack algorithm at every frame count up to `deepest`, in one pass ----

// faults[k] for the memory of k + 1 frames, k < deepest.
static std::vector<long long> stack_faults(int policy, int deepest) {
    std::vector<int> stack, depth_of(distinct, -1), last_of(distinct, 0);
    std::vector<long long> hits_at(deepest, 0);
    stack.reserve(deepest);
    for (int t = 1; t <= cnt_works; t++) {
        int x = dense[t], depth = depth_of[x];
        if (depth >= 0) hits_at[depth]++; // a hit in every memory of more than `depth` frames
        last_of[x] = t;
        // x goes on top. Level by level, the page that the memory one frame smaller has just
        // given up meets the page at this depth: the one more worth keeping stays here, the
        // other goes on down, until x's old place (or the bottom) takes the last one.
        int carried = x, end = depth >= 0 ? depth : (int)stack.size();
        for (int i = 0; i < end; i++) {
            int here = stack[i];
            if (i == 0 || keep_rank(policy, last_of[carried]) > keep_rank(policy, last_of[here])) {
                stack[i] = carried;
                depth_of[carried] = i;
                carried = here;
            }
        }
        if (depth >= 0) {
            stack[depth] = carried;
            depth_of[carried] = depth;
        } else if ((int)stack.size() < deepest) {
            depth_of[carried] = (int)stack.size();
            stack.push_back(carried);
        } else {
            depth_of[carried] = -1; // below every memory asked for
        }
    }
    std::vector<long long> faults(deepest);
    long long hits = 0;
    for (int k = 0; k < deepest; k++) faults[k] = cnt_works - (hits += hits_at[k]);
    return faults;
}

// ---- Every policy asked at every frame count asked ----

static std::vector<std::vector<int>> faults; // [policy as asked][frame count as asked]

static void compute_faults() {
    int highest = *std::max_element(frame_counts.begin(), frame_counts.end());
    int deepest = std::min(highest, distinct);
    faults.assign(policies.size(), std::vector<int>(frame_counts.size(), 0));
    // One task per stack algorithm (one pass each), one per frame count of the others.
    std::vector<std::pair<int, int>> tasks; // (policy as asked, frame count as asked or -1)
    for (size_t i = 0; i < policies.size(); i++)
        if (is_stack_algorithm[policies[i]]) tasks.push_back({(int)i, -1});
    for (size_t i = 0; i < policies.size(); i++)
        if (!is_stack_algorithm[policies[i]])
            for (size_t k = 0; k < frame_counts.size(); k++) tasks.push_back({(int)i, (int)k});
    std::atomic<size_t> next_task{0};
    auto work = [&] {
        memory m;
        for (size_t n; (n = next_task++) < tasks.size();) {
            auto [i, k] = tasks[n];
            int policy = policies[i];
            if (k >= 0) {
                faults[i][k] = (int)replay_faults(m, policy, frame_counts[k]);
                continue;
            }
            std::vector<long long> by_depth =
                deepest > 0 ? stack_faults(policy, deepest) : std::vector<long long>();
            for (size_t j = 0; j < frame_counts.size(); j++)
                faults[i][j] =
                    frame_counts[j] <= deepest ? (int)by_depth[frame_counts[j] - 1] : distinct;
        }
    };
    unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> helpers;
    try {
        while (helpers.size() + 1 < std::min<size_t>(cores, tasks.size()))
            helpers.emplace_back(work);
    } catch (const std::system_error &) {
        // Fewer threads than cores: the ones there are, and this one, share the tasks.
    }
    work();
    for (std::thread &helper : helpers) helper.join();
}

// ---- Output ----

static std::string input_label; // the file as messages and headings show it
static std::string rate_text(int count, int decimals) {
    char text[32];
    snprintf(text, sizeof text, "%.*f%%", decimals,
             cnt_works ? (double)count / (double)cnt_works * 100 : 0.0);
    return text;
}

static void say_padded(const std::string &text, size_t width) {
    for (size_t k = text.size(); k < width; k++) say(" ");
    say(std::string_view(text));
}

static void say_header() {
    say("文件 ", std::string_view(input_label), "：作业 ", cnt_works, " 个，不同页面 ", distinct,
        " 个\n");
}

static std::string cell_text(int count) {
    return std::to_string(count) + " " + rate_text(count, 2);
}

static void print_table() {
    say_header();
    std::vector<size_t> width(policies.size());
    for (size_t i = 0; i < policies.size(); i++) {
        width[i] = strlen(policy_names[policies[i]]);
        for (int count : faults[i]) width[i] = std::max(width[i], cell_text(count).size());
    }
    // "帧数" is four columns wide on a terminal, in six bytes.
    size_t first = std::max<size_t>(4, std::to_string(frame_counts.back()).size());
    for (size_t k = 4; k < first; k++) say(" ");
    say("帧数");
    for (size_t i = 0; i < policies.size(); i++) {
        say("  ");
        say_padded(policy_names[policies[i]], width[i]);
    }
    say("\n");
    for (size_t k = 0; k < frame_counts.size(); k++) {
        say_padded(std::to_string(frame_counts[k]), first);
        for (size_t i = 0; i < policies.size(); i++) {
            say("  ");
            say_padded(cell_text(faults[i][k]), width[i]);
        }
        say("\n");
    }
    for (size_t i = 0; i < policies.size(); i++)
        for (size_t k = 0; k + 1 < frame_counts.size(); k++)
            if (faults[i][k + 1] > faults[i][k]) {
                say("Belady异常：", std::string_view(policy_names[policies[i]]), " 在 ",
                    frame_counts[k], " 帧时缺页 ", faults[i][k], " 次，在 ", frame_counts[k + 1],
                    " 帧时缺页 ", faults[i][k + 1], " 次\n");
                break;
            }
}

static void print_csv() {
    say("frames");
    for (int policy : policies) say(",", std::string_view(policy_names[policy]));
    say("\n");
    for (size_t k = 0; k < frame_counts.size(); k++) {
        say(frame_counts[k]);
        for (size_t i = 0; i < policies.size(); i++) say(",", faults[i][k]);
        say("\n");
    }
}

// The order in which a trace lists the resident pages: the next victim first, where the
// policy has an order.
const char *const frame_order[policy_count] = {"最早装入的在前",
                                               "最久未用的在前",
                                               "最近使用的在前",
                                               "下次使用最晚的在前",
                                               "下次使用最早的在前",
                                               "按帧号",
                                               "按帧号，>指向指针所在的帧，:后是使用计数"};

static void say_frames(const memory &m) {
    if (m.policy == CLOCK || m.policy == RAND) {
        for (int f = 0; f < m.frames; f++) {
            if (f > 0) say(" ");
            if (m.policy == CLOCK && f == m.hand) say(">");
            if (m.page[f] < 0)
                say("-");
            else if (m.policy == CLOCK)
                say(page_value[m.page[f]], ":", m.counter[f]);
            else
                say(page_value[m.page[f]]);
        }
        return;
    }
    std::vector<int> order;
    if (m.policy == FIFO) {
        int start = m.used < m.frames ? 0 : m.hand;
        for (int k = 0; k < m.used; k++) order.push_back((start + k) % m.frames);
    } else {
        for (int f = 0; f < m.used; f++) order.push_back(f);
        std::sort(order.begin(), order.end(), [&](int a, int b) {
            return keep_rank(m.policy, m.last[a]) < keep_rank(m.policy, m.last[b]);
        });
    }
    for (size_t k = 0; k < order.size(); k++) {
        if (k > 0) say(" ");
        say(page_value[m.page[order[k]]]);
    }
}

// The trace, or with `quiz` the same rows with blanks where the answers go.
static void print_trace(bool quiz) {
    int policy = policies[0], frames = frame_counts[0];
    say(quiz ? "练习：" : "", "策略 ", std::string_view(policy_names[policy]), "，", frames,
        " 帧；");
    say_header();
    if (quiz)
        say("请为每个页面填写：命中还是缺页，调出的页面（没有调出填 -），之后内存中的页面（",
            std::string_view(frame_order[policy]), "）\n");
    size_t index_width = std::max<size_t>(4, std::to_string(cnt_works).size()), page_width = 4;
    for (int value : page_value) page_width = std::max(page_width, std::to_string(value).size());
    // The headings are two characters, four columns wide on a terminal, in six bytes.
    for (size_t k = 4; k < index_width; k++) say(" ");
    say("序号  ");
    for (size_t k = 4; k < page_width; k++) say(" ");
    say("页面  结果  ");
    for (size_t k = 4; k < page_width; k++) say(" ");
    say("调出  内存（", std::string_view(frame_order[policy]), "）\n");

    memory m;
    reset(m, policy, frames);
    int fault_count = 0;
    for (int t = 1; t <= cnt_works; t++) {
        say_padded(std::to_string(t), index_width);
        say("  ");
        say_padded(std::to_string(works[t]), page_width);
        if (quiz) {
            say("  ____  ");
            say_padded("____", page_width);
            say("  ____________\n");
            continue;
        }
        int victim = reference(m, t);
        fault_count += victim != -2;
        say(victim == -2 ? "  命中  " : "  缺页  ");
        say_padded(victim >= 0 ? std::to_string(page_value[victim]) : "-", page_width);
        say("  ");
        say_frames(m);
        say("\n");
    }
    if (quiz)
        say("【结果】作业：", cnt_works, " 个，中断 ____ 次，缺页率：____%\n");
    else
        say("【结果】作业：", cnt_works, " 个，中断 ", fault_count, " 次，缺页率：",
            std::string_view(rate_text(fault_count, 4)), "\n");
}

// ---- Options ----

static const char usage_text[] =
    "用法: page_policies [选项] [文件]\n"
    "在同一个页面走向上比较页面置换策略：每种帧数的缺页次数和缺页率。\n"
    "文件的格式同 4_big.in（存储区块数，页面号，以 0 结束）；- 表示标准输入；默认 4_big.in。\n"
    "\n"
    "  -p, --policy 列表     逗号分隔，不分大小写：FIFO,LRU,MRU,OPT,UNOPT,RAND,CLOCK 或 all（默认 "
    "all）\n"
    "  -f, --frames 帧数     N、A-B 或 A-B:步长，1 ≤ A ≤ B ≤ 1000000（默认：文件中的存储区块数）\n"
    "  -s, --seed N          RAND 的随机种子（默认 0）\n"
    "  -b, --clock-bits N    CLOCK 的使用计数位数，1 到 8（默认 1，即第二次机会算法）\n"
    "      --csv             只输出 CSV：frames,策略...，每个单元格是缺页次数\n"
    "  -t, --trace           一种策略、一种帧数：逐个页面的命中、缺页、调出和内存\n"
    "  -q, --quiz            同样的页面走向做成练习，答案留空（--trace 给出答案）\n"
    "  -h, --help            显示本帮助\n";

[[noreturn]] static void bad_usage(const std::string &message) {
    fprintf(stderr, "page_policies: %s\n请用 'page_policies --help' 查看用法\n", message.c_str());
    exit(2);
}

// The option and the value it was given, then what the value should have been.
[[noreturn]] static void bad_value(const char *option, const char *value, const char *wanted) {
    bad_usage(std::string("选项 ") + option + " 的值\"" + shown(value) + "\"无效：" + wanted);
}

// A whole decimal number in [low, high], or -1.
static long long whole_number(const std::string &text, long long low, long long high) {
    long long value;
    return option_number(text.c_str(), low, high, value) ? value : -1;
}

static void parse_policies(const char *list) {
    policies.clear();
    std::string rest = list;
    for (size_t start = 0;;) {
        size_t comma = rest.find(',', start);
        std::string name = rest.substr(start, comma == std::string::npos ? comma : comma - start);
        for (char &c : name) c = (char)toupper((unsigned char)c);
        int found = -1;
        for (int p = 0; p < policy_count; p++)
            if (name == policy_names[p]) found = p;
        if (name == "ALL") {
            for (int p = 0; p < policy_count; p++) policies.push_back(p);
        } else if (found < 0) {
            bad_value("--policy", list, "策略应为 FIFO、LRU、MRU、OPT、UNOPT、RAND、CLOCK 或 all");
        } else {
            policies.push_back(found);
        }
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    std::vector<int> sorted = policies;
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
        bad_value("--policy", list, "每种策略只能出现一次");
}

static void parse_frames(const char *range) {
    std::string text = range, low = text, high = text, step = "1";
    size_t dash = text.find('-'), colon = text.find(':');
    if (dash != std::string::npos) {
        low = text.substr(0, dash);
        high = text.substr(dash + 1, colon == std::string::npos ? colon : colon - dash - 1);
        if (colon != std::string::npos) step = text.substr(colon + 1);
    } else if (colon != std::string::npos) {
        high = ""; // a step needs a range
    }
    long long a = whole_number(low, 1, max_frames), b = whole_number(high, 1, max_frames),
              by = whole_number(step, 1, max_frames);
    if (a < 0 || b < 0 || by < 0 || a > b)
        bad_value("--frames", range, "应为 N、A-B 或 A-B:步长，1 ≤ A ≤ B ≤ 1000000，步长至少为 1");
    frame_counts.clear();
    for (long long f = a; f <= b; f += by) frame_counts.push_back((int)f);
}

int main(int argc, char **argv) {
    enum { csv_option = 256 };
    static const option options[] = {{"policy", required_argument, nullptr, 'p'},
                                     {"frames", required_argument, nullptr, 'f'},
                                     {"seed", required_argument, nullptr, 's'},
                                     {"clock-bits", required_argument, nullptr, 'b'},
                                     {"csv", no_argument, nullptr, csv_option},
                                     {"trace", no_argument, nullptr, 't'},
                                     {"quiz", no_argument, nullptr, 'q'},
                                     {"help", no_argument, nullptr, 'h'},
                                     {nullptr, 0, nullptr, 0}};
    check_stdout_at_exit("[err]写入标准输出失败: ");
    report_out_of_memory("[err]内存不足: ", flush_output);
    bool csv = false, trace = false, quiz = false;
    for (int p = 0; p < policy_count; p++) policies.push_back(p);
    for (int c; (c = getopt_long(argc, argv, "p:f:s:b:tqh", options, nullptr)) != -1;) {
        switch (c) {
        case 'p':
            parse_policies(optarg);
            break;
        case 'f':
            parse_frames(optarg);
            break;
        case 's': {
            if (!option_seed(optarg, seed))
                bad_value("--seed", optarg, "应为 0 到 18446744073709551615 的整数");
            break;
        }
        case 'b':
            if ((clock_bits = (int)whole_number(optarg, 1, 8)) < 0)
                bad_value("--clock-bits", optarg, "应为 1 到 8");
            break;
        case csv_option:
            csv = true;
            break;
        case 't':
            trace = true;
            break;
        case 'q':
            quiz = true;
            break;
        case 'h':
            fputs(usage_text, stdout);
            return 0;
        default: // getopt_long has named the option
            fputs("请用 'page_policies --help' 查看用法\n", stderr);
            return 2;
        }
    }
    if (argc - optind > 1) bad_usage("多余的参数\"" + shown(argv[optind + 1]) + "\"");
    if (trace + quiz + csv > 1) bad_usage("--trace、--quiz 和 --csv 不能同时使用");
    const bool one_run = trace || quiz;
    if (one_run && (policies.size() != 1 || frame_counts.size() > 1))
        bad_usage(std::string(trace ? "--trace" : "--quiz") +
                  " 只能用于一种策略和一种帧数，用 -p 和 -f 各选一个");

    const char *path = optind < argc ? argv[optind] : "4_big.in";
    input_label = strcmp(path, "-") == 0 ? "(标准输入)" : shown(path);
    open_input(path, input_label.c_str());
    int block_sz = read_block_count();
    int page;
    while (read_reference(page, cnt_works, maxn - 1)) works[++cnt_works] = page;
    if (frame_counts.empty()) {
        if (block_sz > max_frames && one_run)
            bad_usage(input_label + "：文件中的存储区块数" + std::to_string(block_sz) +
                      "超过 1000000，请用 --frames 指定帧数");
        frame_counts.push_back(block_sz);
    }
    number_pages();

    if (one_run) {
        print_trace(quiz);
    } else {
        compute_faults();
        csv ? print_csv() : print_table();
    }
    flush_output();
    return 0;
}
