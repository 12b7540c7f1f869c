// The seed of a student's own problem: SHA-256 and HMAC-SHA-256 as their standards' own
// test vectors give them (FIPS 180-4's examples, RFC 4231's cases), and the seed drawn from
// them: the same for one ID, another for another ID, another program or another secret.
#include "../common/student.h"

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
