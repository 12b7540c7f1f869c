// LRU page replacement with timestamps: each resident page keeps the value of a use
// counter at its latest reference, and the victim is the page with the smallest stamp,
// found by scanning every resident page.
#include "paging.h"

#include "../common/language.h"

#include <map>

const char program_name[] = "lru_stamp_sim";
const char engine_description[] = N_("每个驻留页面记下最近一次使用的时间戳，换出时扫描最小者");

static std::map<int, int> mp;
static int timestamp;

int find_page(int page) {
    return mp.count(page) ? 1 : 0;
}

int get_size() {
    return (int)mp.size();
}

int add_page(int page, int &victim) {
    if (get_size() < block_sz) {
        mp[page] = ++timestamp;
        return 1;
    }
    auto oldest = mp.begin();
    for (auto it = mp.begin(); it != mp.end(); ++it)
        if (it->second < oldest->second) oldest = it;
    victim = oldest->first;
    mp.erase(oldest);
    mp[page] = ++timestamp;
    return 2;
}

void update_page(int page) {
    mp[page] = ++timestamp;
}
