// The seed of a student's own problem: SHA-256 and HMAC-SHA-256 as their standards' own
// test vectors give them (FIPS 180-4's examples, RFC 4231's cases), and the seed drawn from
// them: the same for one ID, another for another ID, another program or another secret;
// then every program that takes --student, as a teacher and a student use it.
#include "../common/student.h"

#include "run.h"
#include "text.h"

#include <gtest/gtest.h>

#include <set>

static std::string hex(const sha256_digest &digest) {
    std::string text;
    for (uint8_t byte : digest) {
        char two[3];
        snprintf(two, sizeof two, "%02x", byte);
        text += two;
    }
    return text;
}

TEST(Student, Sha256AsTheStandardsExamplesGiveIt) {
    EXPECT_EQ(hex(sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(hex(sha256("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Two blocks: 56 bytes, whose padding takes a block of its own.
    EXPECT_EQ(hex(sha256("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(hex(sha256(std::string(1000000, 'a'))),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Student, HmacSha256AsRfc4231GivesIt) {
    EXPECT_EQ(hex(hmac_sha256(std::string(20, '\x0b'), "Hi There")),
              "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
    EXPECT_EQ(hex(hmac_sha256("Jefe", "what do ya want for nothing?")),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    // A key longer than a block is hashed first (case 6).
    EXPECT_EQ(hex(hmac_sha256(std::string(131, '\xaa'),
                              "Test Using Larger Than Block-Size Key - Hash Key First")),
              "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
}

TEST(Student, EachStudentHasASeedOfTheirOwn) {
    const uint64_t seed = student_seed("the class's secret", "disk_sched", "2027001");
    EXPECT_EQ(seed, student_seed("the class's secret", "disk_sched", "2027001"));
    std::set<uint64_t> seeds = {seed};
    for (const char *id : {"2027002", "2027003", "王小明", "Ana Silva", ""})
        seeds.insert(student_seed("the class's secret", "disk_sched", id));
    seeds.insert(student_seed("another secret", "disk_sched", "2027001"));
    seeds.insert(student_seed("the class's secret", "alloc_sim", "2027001"));
    EXPECT_EQ(seeds.size(), 8u);
}

// ---- --student in every program that draws ----

static e2e::Result run(const std::string &program, std::vector<std::string> args,
                       const std::vector<std::string> &env = {}, const std::string &cwd = "") {
    e2e::Options options;
    options.args = std::move(args);
    options.env = env;
    if (!cwd.empty()) options.cwd = cwd;
    return e2e::run(e2e::program_path(program), options);
}

struct drawing_program {
    std::string program;
    std::vector<std::string> args; // what makes a problem drawn from the seed
};

static const std::vector<drawing_program> programs = {
    {"page_policies", {"-n", "12", "-p", "lru", "-q"}},
    {"sched_policies", {"-j", "4", "-p", "rr", "-q"}},
    {"fork_tree", {"-n", "6", "-q"}},
    {"lock_graph", {"-n", "6", "-q"}},
    {"sync_sim", {"-P", "buffer", "-q"}},
    {"alloc_sim", {"-n", "6", "-p", "first", "-q"}},
    {"disk_sched", {"-n", "6", "-p", "sstf", "-q"}},
    {"translate_sim", {"-n", "4", "-q"}},
    {"gen_state", {"--no-command"}},
};

// A student's problem is the one that the seed HMAC-SHA-256 draws from the ID gives, the
// same on every run; another ID gets another; the worksheet names the ID, not the secret.
TEST(StudentProblems, EachIdDrawsItsOwnSeedInEveryProgram) {
    for (const drawing_program &p : programs) {
        auto with = [&](std::vector<std::string> more) {
            std::vector<std::string> args = p.args;
            args.insert(args.end(), more.begin(), more.end());
            return run(p.program, args);
        };
        const std::string seed =
            std::to_string(student_seed("a class's secret", p.program, "2027001"));
        e2e::Result mine = with({"--student", "2027001", "--class", "a class's secret"});
        e2e::Result again = with({"--student", "2027001", "--class", "a class's secret"});
        e2e::Result other = with({"--student", "2027002", "--class", "a class's secret"});
        e2e::Result seeded = with({"-s", seed});
        ASSERT_EQ(mine.status, 0) << p.program << mine.err;
        EXPECT_EQ(mine.out, again.out) << p.program;
        EXPECT_NE(mine.out, other.out) << p.program;
        // The same lines as the seed gives, but for the first, which says how it was made.
        std::vector<std::string> lines = e2e::lines_of(mine.out),
                                 by_seed = e2e::lines_of(seeded.out);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()),
                  std::vector<std::string>(by_seed.begin() + 1, by_seed.end()))
            << p.program;
        EXPECT_EQ(mine.out.find("secret"), std::string::npos) << p.program << mine.out;
        // The secret from the environment is the same secret.
        std::vector<std::string> args = p.args;
        args.insert(args.end(), {"--student", "2027001"});
        EXPECT_EQ(run(p.program, args, {"OS_EXPERIMENTS_CLASS=a class's secret"}).out, mine.out)
            << p.program;
        // Without a secret no problem is drawn; --class alone, or beside -s, is refused.
        e2e::Result no_secret = run(p.program, args);
        EXPECT_EQ(no_secret.status, 2) << p.program;
        EXPECT_NE(no_secret.err.find("OS_EXPERIMENTS_CLASS"), std::string::npos) << no_secret.err;
        EXPECT_EQ(with({"--class", "a class's secret"}).status, 2) << p.program;
        EXPECT_EQ(with({"--student", "2027001", "--class", "x", "-s", "3"}).status, 2) << p.program;
    }
}

// The student's worksheet names their ID; the teacher marks it with the secret, from the
// environment or --class, and without it there is no key.
TEST(StudentProblems, AStudentsWorksheetIsMarkedWithTheClasssSecret) {
    const std::string dir = e2e::temp_dir();
    e2e::Result sheet = run("disk_sched", {"-n", "4", "-p", "fcfs", "-q", "--student", "Ana Silva",
                                           "--class", "s3cret"});
    ASSERT_EQ(sheet.status, 0) << sheet.err;
    EXPECT_TRUE(sheet.out.starts_with("# disk_sched -n 4 -p fcfs -q --student 'Ana Silva'\n"))
        << sheet.out;
    e2e::write_file(dir + "/returned.txt", sheet.out);
    e2e::Result marked =
        run("disk_sched", {"--check", "returned.txt"}, {"OS_EXPERIMENTS_CLASS=s3cret"}, dir);
    EXPECT_EQ(marked.status, 1) << marked.err; // every blank still blank
    EXPECT_TRUE(marked.out.ends_with("0 of 10 right\n")) << marked.out;
    e2e::Result with_class =
        run("disk_sched", {"--check", "returned.txt", "--class", "s3cret"}, {}, dir);
    EXPECT_EQ(with_class.out, marked.out);
    e2e::Result no_secret = run("disk_sched", {"--check", "returned.txt"}, {}, dir);
    EXPECT_EQ(no_secret.status, 2);
    EXPECT_EQ(no_secret.out, "");
    // However the secret is given, it is not written down.
    for (const std::vector<std::string> &given :
         {std::vector<std::string>{"--class=s3cret"}, {"--cla", "s3cret"}, {"--clas=s3cret"}}) {
        std::vector<std::string> args = {"-n", "4", "-p", "fcfs", "-q", "--student", "Ana Silva"};
        args.insert(args.end(), given.begin(), given.end());
        e2e::Result r = run("disk_sched", args);
        EXPECT_EQ(r.out, sheet.out) << given[0];
    }
    // Another secret makes another problem: its worksheet is not this one.
    e2e::Result wrong_secret =
        run("disk_sched", {"--check", "returned.txt", "--class", "guess"}, {}, dir);
    EXPECT_EQ(wrong_secret.status, 2);
    EXPECT_NE(wrong_secret.err.find("not the worksheet's line"), std::string::npos)
        << wrong_secret.err;
}
