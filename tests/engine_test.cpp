// The engine contract, tried on one engine at a time. Each case runs in a child process
// of its own, since an engine's state lives for the whole process.
#include "paging.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>

int block_sz; // read by the engine; the intake that sets it in the programs is not linked here

struct EngineCase {
    int blocks;
    const char *refs;
    // One event per reference: F a load into a free block, H a hit, a number the victim.
    const char *events;
};

const EngineCase engine_cases[] = {
    {3, "1 2 3 1 4 1 2 5", "F F F H 2 H 3 4"}, // a hit on the back saves it from eviction
    {2, "1 2 2 3", "F F H 1"},                 // a hit on the front changes nothing
    {1, "5 6 6 5 7", "F 5 H 6 5"},             // one block: each fault evicts the last page
    {2, "1 2 3 1 2", "F F 1 2 3"},             // evicted pages come back as faults
    {2, "-5 3 -5 -7 3", "F F H 3 -5"},         // negative pages are ordinary pages
    {3, "1 9 5 1 2 5 9", "F F F H 9 H 1"},     // the victim is the oldest, not the lowest page
    {4, "4 3 2 1 4 3 2 1", "F F F F H H H H"}, // as many blocks as pages: never a victim
};

static void fail(const std::string &what) {
    fprintf(stderr, "%s\n", what.c_str());
    exit(1);
}

static void replay(const EngineCase &c) {
    block_sz = c.blocks;
    std::istringstream refs(c.refs), events(c.events);
    std::set<int> seen;
    int page;
    std::string event;
    while (refs >> page && events >> event) {
        std::string at = "page " + std::to_string(page) + ": ";
        bool resident = find_page(page) == 1;
        if (event == "H") {
            if (!resident) fail(at + "expected a hit");
            int before = get_size();
            update_page(page);
            if (get_size() != before) fail(at + "a hit changed the resident count");
        } else {
            if (resident) fail(at + "expected a fault");
            int victim = 12345;
            int code = add_page(page, victim);
            if (event == "F" && code != 1)
                fail(at + "expected code 1, got " + std::to_string(code));
            if (event != "F" && (code != 2 || victim != std::stoi(event)))
                fail(at + "expected victim " + event + ", got code " + std::to_string(code) +
                     " victim " + std::to_string(victim));
            if (event != "F" && find_page(victim)) fail(at + "the victim is still resident");
        }
        seen.insert(page);
        if (find_page(page) != 1) fail(at + "not resident after its reference");
        int expected_size = std::min<int>(seen.size(), c.blocks);
        if (get_size() != expected_size)
            fail(at + "resident count " + std::to_string(get_size()) + ", expected " +
                 std::to_string(expected_size));
    }
    exit(0);
}

TEST(EngineContract, CodesVictimsAndResidentCount) {
    for (const EngineCase &c : engine_cases)
        EXPECT_EXIT(replay(c), testing::ExitedWithCode(0), "")
            << ENGINE << ", " << c.blocks << " blocks, references " << c.refs;
}
