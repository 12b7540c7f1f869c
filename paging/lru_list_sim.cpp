// LRU page replacement with a recency list: the resident pages in a doubly linked list,
// most recently used in front, and a hash index from page number to list entry, so that
// every operation takes constant expected time.
#include "paging.h"

#include "../common/language.h"

#include <list>
#include <unordered_map>

const char program_name[] = "lru_list_sim";
const char engine_description[] = N_("驻留页面保存在按最近使用排序的链表中，另有哈希索引");

static std::list<int> lru_list;
static std::unordered_map<int, std::list<int>::iterator> mp;

int find_page(int page) {
    return mp.count(page) ? 1 : 0;
}

int get_size() {
    return (int)mp.size();
}

int add_page(int page, int &victim) {
    if (get_size() < block_sz) {
        lru_list.push_front(page);
        mp[page] = lru_list.begin();
        return 1;
    }
    // Every block is in use: the frame that held the least recently used page receives the
    // new one. Its list entry moves from the back to the front and is rewritten, and its
    // index entry is taken out, keyed anew and put back, so a replacement allocates nothing.
    victim = lru_list.back();
    lru_list.splice(lru_list.begin(), lru_list, std::prev(lru_list.end()));
    lru_list.front() = page;
    auto entry = mp.extract(victim);
    entry.key() = page;
    entry.mapped() = lru_list.begin();
    mp.insert(std::move(entry));
    return 2;
}

void update_page(int page) {
    std::list<int>::iterator &where = mp.find(page)->second;
    // Unlink the entry and put it in front; splice moves the node itself, so a hit costs
    // no allocation and `where` still leads to it.
    lru_list.splice(lru_list.begin(), lru_list, where);
    where = lru_list.begin();
}
