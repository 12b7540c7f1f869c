#!/usr/bin/env bash
# Writes the handouts: for each subject a student sheet, SUBJECT.md, and the teacher's key,
# SUBJECT-key.md, into OUT in English and into OUT/zh_CN in Chinese, the programs run in
# that language (OS_EXPERIMENTS_LANG=zh). Every exact answer of a key (the simulators, the banker,
# fork_tree, lock_graph) is taken from the programs in BIN as they run now; a measured
# answer gives the rule that holds on every machine, the figures of one named machine and
# what makes them vary, which no run here changes.
#   tools/handouts.sh BIN OUT      e.g. tools/handouts.sh build/bin build/handouts
set -euo pipefail
export LC_ALL=C.UTF-8 # sort and awk alike on every machine
unset LANGUAGE LC_MESSAGES LANG OS_EXPERIMENTS_LANG # the programs' language is chosen below

if (($# != 2)); then
    echo "usage: tools/handouts.sh BIN OUT" >&2
    exit 2
fi
bin=$(cd "$1" && pwd)
# Every program there before anything is made, so that a refusal leaves no folder behind.
for program in page_policies banker_sim gen_state lock_graph fork_tree proc_tree fork_count \
    sched_policies; do
    [[ -x $bin/$program ]] || {
        echo "handouts.sh: no $program in $bin (make programs first)" >&2
        exit 1
    }
done
mkdir -p "$2"
out=$(cd "$2" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# A program's output as the sheets and keys quote it, in a block of its own. The lock
# files' device and inode, and process IDs, differ from run to run: they are masked.
block() {
    echo '```text'
    sed -e 's/device [0-9a-f]*:[0-9a-f]*, inode [0-9]*/device D, inode I/' \
        -e 's/device [0-9a-f]*:[0-9a-f]*, inodes [0-9, ]*/device D, inodes I/' \
        -e 's/设备 [0-9a-f]*:[0-9a-f]*，inode [0-9, ]*/设备 D，inode I/'

    echo '```'
}
# The handouts' language: 1 while the Chinese ones are made.
chinese=0
# A passage in the handouts' language, from a text that holds its English, then a line
# %%zh%%, then its Chinese.
text() { awk -v chinese="$chinese" '$0 == "%%zh%%" {part = 1; next} part + 0 == chinese + 0'; }
# Its first argument in English, its second in Chinese.
pick() { if ((chinese)); then printf '%s' "$2"; else printf '%s' "$1"; fi; }
run() { "$bin/$1" "${@:2}"; }
# page_policies' faults with the options given, from its CSV (frames,POLICY: one row).
faults_of() { run page_policies "$@" --csv | awk -F, 'NR == 2 {print $2}'; }

# ---------------------------------------------------------------------------- paging

paging_sheet() {
    text <<'EOF'
# Paging: replacement policies and the kernel's own faults

*Aim:* to replay page replacement by hand, compare the policies, and see what a page
fault costs the kernel. *Time:* about 90 minutes. The commands run from the top folder
of the kit after `make demo`; installed, leave out `build/bin/`.

## 1. LRU by hand

Three frames, the references 1 2 3 1 4 1 2 5. For each reference give hit or fault
(命中 or 缺页), the page evicted (调出) and the pages in memory after it, least
recently used first; then the number of faults and the fault rate.

%%zh%%
# 页面置换：置换策略与内核自己的缺页

*目的：*手工模拟页面置换，比较各种置换策略，并看看一次缺页让内核付出多少代价。*时间：*约 90 分钟。命令在 `make demo` 之后从本套件的顶层文件夹运行；安装之后运行时去掉 `build/bin/`。

## 1. 手工模拟 LRU

三个帧，页面走向 1 2 3 1 4 1 2 5。对每个页面给出命中还是缺页、调出的页面，以及之后内存中的页面（最久未用的在前）；最后给出缺页次数和缺页率。

EOF
    run page_policies -a 1,2,3,1,4,1,2,5 -p lru -f 3 -q | block
    text <<'EOF'

## 2. FIFO on a string of your own

Fill in the worksheet of FIFO with 3 frames on the string at its head.

%%zh%%

## 2. 自选页面走向上的 FIFO

用 3 个帧，对练习开头给出的页面走向填写 FIFO 的练习表。

EOF
    run page_policies -n 16 -m 6 -s 11 -p fifo -f 3 -q | block
    text <<'EOF'

## 3. Belady's anomaly

On 1 2 3 4 1 2 5 1 2 3 4 5, count FIFO's faults with 3 and with 4 frames. Which of the
policies FIFO, LRU, MRU, OPT and CLOCK can never fault more with more frames, and why?
Check with `build/bin/page_policies -a 1,2,3,4,1,2,5,1,2,3,4,5 -f 1-7`.

## 4. How far from the optimum?

`examples/big/4_big.in` holds 114513 references that keep to a working set of 48 pages
most of the time. Run `build/bin/page_policies -p lru,opt -f 1-128 --csv
examples/big/4_big.in` and answer from its figures:

- (a) From how many frames on does LRU's fault rate stay within 2 percentage points of
  OPT's (the difference of the two rates, each in per cent of the references), at that
  frame count and at every one above it up to 128?
- (b) At how many frames does LRU make the most faults for each fault of OPT (the ratio
  of the two counts)? Why there, and not at 1 frame or at 128?

## 5. Second chance, with more bits

CLOCK gives each page a counter of N bits (`-b N`): a load and a hit set it to its
largest value, and the hand, looking for a victim, evicts the first page whose counter is
0 and counts down every other page it passes. With 3 frames, on 3 2 5 1 2 4 3 1 5 2 3 1
5, trace CLOCK with one bit, then with two. Which evictions change, and what makes the
difference?

%%zh%%

## 3. Belady 异常

在 1 2 3 4 1 2 5 1 2 3 4 5 上，分别数出 FIFO 在 3 帧和 4 帧时的缺页次数。FIFO、LRU、MRU、OPT 和 CLOCK 中，哪些策略在帧数增加时缺页次数决不会增加？为什么？用 `build/bin/page_policies -a 1,2,3,4,1,2,5,1,2,3,4,5 -f 1-7` 检验。

## 4. 离最优有多远？

`examples/big/4_big.in` 中有 114513 个页面，大部分时间都落在 48 个页面的工作集之内。运行 `build/bin/page_policies -p lru,opt -f 1-128 --csv examples/big/4_big.in`，根据它的数据回答：

- (a) 从多少帧起，LRU 的缺页率与 OPT 的缺页率之差（两者都以页面总数的百分比计）在该帧数以及直到 128 的每一个更大的帧数上都不超过 2 个百分点？
- (b) 在多少帧时，LRU 的缺页次数与 OPT 的缺页次数之比最大？为什么在那里，而不是在 1 帧或 128 帧？

## 5. 多几位的第二次机会

CLOCK 给每个页面一个 N 位的计数（`-b N`）：装入和命中把它置为最大值；寻找调出页面时，指针调出第一个计数为 0 的页面，并把经过的其他页面减一。3 个帧，在 3 2 5 1 2 4 3 1 5 2 3 1 5 上，先用一位、再用两位模拟 CLOCK。哪些调出发生了变化？是什么造成了差别？

EOF
    run page_policies -a 3,2,5,1,2,4,3,1,5,2,3,1,5 -p clock -f 3 -q | block
    text <<'EOF'

## 6. What a fault costs

Run `build/bin/page_faults` and read its table and the lines under it. Why does the first
write to a fresh page cost so many times the second? Why does a child that only reads its
parent's memory after `fork` take almost no faults, and one that writes take one a page?
Why does reading a file of 25600 pages take so few faults? Run it three times: which
figures stay the same, and which change?
%%zh%%

## 6. 一次缺页的代价

运行 `build/bin/page_faults`，读它的表格和表格下面的几行。为什么首次写一个新页面的代价是再次写的许多倍？为什么在 `fork` 之后只读父进程内存的子进程几乎不缺页，而写内存的子进程每页缺一次？为什么读一个 25600 页的文件只缺很少几次页？运行三次：哪些数字不变，哪些在变？
EOF
}

paging_key() {
    text <<'EOF'
# Paging: the key

Made by `tools/handouts.sh` from the programs themselves; `make handouts` makes it again.

## 1. LRU by hand

%%zh%%
# 页面置换：答案

由 `tools/handouts.sh` 根据程序本身生成；`make handouts` 重新生成它。

## 1. 手工模拟 LRU

EOF
    run page_policies -a 1,2,3,1,4,1,2,5 -p lru -f 3 -t >lru.txt
    local faults rate
    faults=$(faults_of -a 1,2,3,1,4,1,2,5 -p lru -f 3)
    rate=$(awk -v faults="$faults" 'BEGIN {printf "%.4f", 100 * faults / 8}')
    text <<EOF
**Answer.** $faults faults in 8 references, a fault rate of $rate%. The evictions: 2 at
the fifth reference (page 4), 3 at the seventh (page 2), 4 at the eighth (page 5).

**Why.** Each fault evicts the page whose last use lies furthest back: at the fifth
reference 1 has just been used, so 2 is the oldest.

%%zh%%
**答案。** 8 个页面中缺页 $faults 次，缺页率 $rate%。调出：第五个页面（页面 4）调出 2，第七个（页面 2）调出 3，第八个（页面 5）调出 4。

**原因。** 每次缺页调出最近一次使用离现在最远的页面：在第五个页面时 1 刚刚用过，所以 2 最久未用。

EOF
    block <lru.txt
    text <<'EOF'

## 2. FIFO on a string of your own

%%zh%%

## 2. 自选页面走向上的 FIFO

EOF
    run page_policies -n 16 -m 6 -s 11 -p fifo -f 3 -t >fifo.txt
    faults=$(faults_of -n 16 -m 6 -s 11 -p fifo -f 3)
    text <<EOF
**Answer.** $faults faults in 16 references; every eviction is the page loaded earliest,
whatever its use since.

%%zh%%
**答案。** 16 个页面中缺页 $faults 次；每次调出的都是最早装入的页面，不管它此后是否被用过。

EOF
    block <fifo.txt
    text <<'EOF'

## 3. Belady's anomaly

%%zh%%

## 3. Belady 异常

EOF
    run page_policies -a 1,2,3,4,1,2,5,1,2,3,4,5 -f 1-7 --csv >belady.csv
    local fifo3 fifo4 clock3 clock4
    fifo3=$(awk -F, '$1 == 3 {print $2}' belady.csv)
    fifo4=$(awk -F, '$1 == 4 {print $2}' belady.csv)
    clock3=$(awk -F, '$1 == 3 {print $8}' belady.csv)
    clock4=$(awk -F, '$1 == 4 {print $8}' belady.csv)
    text <<EOF
**Answer.** FIFO faults $fifo3 times with 3 frames and $fifo4 times with 4; CLOCK too
($clock3 and $clock4). LRU, MRU and OPT never fault more with more frames.

**Why.** LRU, MRU and OPT are stack algorithms: the pages that n frames hold at any
moment are always among those that n + 1 frames hold, so every hit with n frames is a hit
with n + 1. FIFO and CLOCK choose by the order of loading, which more frames change.

%%zh%%
**答案。** FIFO 在 3 帧时缺页 $fifo3 次，在 4 帧时 $fifo4 次；CLOCK 也是如此（$clock3 次和 $clock4 次）。LRU、MRU 和 OPT 在帧数增加时缺页决不会增加。

**原因。** LRU、MRU 和 OPT 是栈式算法：任何时刻 n 个帧中的页面总在 n + 1 个帧中的页面之内，所以 n 帧时的每次命中在 n + 1 帧时也是命中。FIFO 和 CLOCK 按装入的顺序选择，而帧数增加会改变这个顺序。

EOF
    block <belady.csv
    text <<'EOF'

## 4. How far from the optimum?

%%zh%%

## 4. 离最优有多远？

EOF
    run page_policies -p lru,opt -f 1-128 --csv "$root/examples/big/4_big.in" >big.csv
    local within worst
    within=$(awk -F, 'NR > 1 && 100 * ($2 - $3) / 114513 > 2 {last = $1} END {print last + 1}' big.csv)
    worst=$(awk -F, -v format="$(pick '%d frames, %.2f times' '%d 帧时，缺页次数是 OPT 的 %.2f 倍')" \
        'NR > 1 && $2 / $3 > best {best = $2 / $3; at = $1} END {printf format, at, best}' big.csv)
    text <<EOF
**Answer.** (a) From $within frames on: at $((within - 1)) the rates (in per cent of the 114513
references) still differ by more than 2 points, from $within on by 2 or less. (b) At $worst
as many faults as OPT.

**Why.** With few frames both fault on nearly every reference, and with many both keep
the working set and fault only when it drifts; between, OPT keeps exactly the pages
needed next while LRU, which sees only the past, evicts pages of the working set that
come back soon. The gap is widest as the frames reach the working set's 48 pages.
%%zh%%
**答案。** (a) 从 $within 帧起：在 $((within - 1)) 帧时两者的缺页率（以 114513 个页面的百分比计）之差仍超过 2 个百分点，从 $within 帧起不超过 2 个百分点。(b) 在 $worst。

**原因。** 帧很少时两者几乎每个页面都缺页，帧很多时两者都能容纳工作集，只在工作集漂移时缺页；在两者之间，OPT 恰好保留接下来要用的页面，而只看得到过去的 LRU 会调出不久又要用到的工作集页面。帧数接近工作集的 48 个页面时差距最大。
EOF
    echo
    awk -F, -v at="$within" 'NR == 1 || $1 % 8 == 0 || $1 == at - 1 || $1 == at' big.csv | block
    text <<'EOF'

## 5. Second chance, with more bits

%%zh%%

## 5. 多几位的第二次机会

EOF
    run page_policies -a 3,2,5,1,2,4,3,1,5,2,3,1,5 -p clock -f 3 -b 1 -t >clock1.txt
    run page_policies -a 3,2,5,1,2,4,3,1,5,2,3,1,5 -p clock -f 3 -b 2 -t >clock2.txt
    local changed one two
    changed=$(paste -d'|' <(awk 'NR > 3 && $1 ~ /^[0-9]+$/ {print $1, $4}' clock1.txt) \
        <(awk 'NR > 3 && $1 ~ /^[0-9]+$/ {print $4}' clock2.txt) |
        awk -F'|' -v format="$(pick '%sreference %s: %s with one bit, %s with two' '%s第 %s 个页面：一位时为 %s，两位时为 %s')" \
            -v between="$(pick '; ' '；')" \
            '{split($1, a, " "); if (a[2] != $2) printf format, sep, a[1], a[2], $2; if (a[2] != $2) sep = between}')
    one=$(faults_of -a 3,2,5,1,2,4,3,1,5,2,3,1,5 -p clock -f 3 -b 1)
    two=$(faults_of -a 3,2,5,1,2,4,3,1,5,2,3,1,5 -p clock -f 3 -b 2)
    text <<EOF
**Answer.** $one faults with one bit, $two with two. The evictions that change: $changed
("-" is a hit).

**Why.** With one bit a counter says only whether the page was used since the hand last
passed it. With two it also says how many times the hand has passed since: a page the
hand has counted down twice is evicted before one counted down once, where one bit sees
both as 0 and takes whichever the hand reaches first. More bits matter only on strings
where pages are used between two passes of the hand, that is with faults and hits
interleaved; on most short strings the victims are the same.

One bit:

%%zh%%
**答案。** 一位时缺页 $one 次，两位时 $two 次。发生变化的调出：$changed（“-”表示命中）。

**原因。** 只有一位时，计数只说明指针上次经过之后页面是否被用过。有两位时，它还说明此后指针又经过了几次：被指针减过两次的页面先于只减过一次的页面调出，而一位时两者都是 0，指针先到哪个就调出哪个。位数多只在指针两次经过之间有页面被使用的页面走向上才起作用，也就是缺页与命中交错的时候；大多数短的页面走向上调出的页面是一样的。

一位：

EOF
    block <clock1.txt
    echo
    pick "Two bits:" "两位："
    echo
    echo
    block <clock2.txt
    text <<'EOF'

## 6. What a fault costs (measured)

**Rule, on every machine.** The first write to each page of a fresh mapping takes one
minor fault a page (the kernel finds a page, zeroes it, maps it); the second takes none
and costs tens of nanoseconds. A child's reads after `fork` share the parent's pages (no
copy); its writes copy each page once (copy on write, one fault a page). Pages given back
with `MADV_DONTNEED` fault again and read as zeros. A file read through a mapping takes
far fewer faults than pages: the kernel reads ahead and maps many pages a fault, and a
file in the page cache takes no major fault at all.

**Figures of one machine** (an AMD EPYC virtual machine of 15 cores, Linux 6.18, 25600
pages of 4 KiB): first touch 25600 minor faults at about 1570 ns a page, second touch 0
at 15 ns (about 100 times less); child reads 1 fault, child writes 25600 at about 2450 ns
a page; the file not cached about 450 minor faults and 1 major, cached 454 minor and none
major; huge pages 50 faults for 25600 pages (512 times fewer).

**What varies.** The fault counts are the kernel's rule and the same from run to run;
the times per page vary by machine and load, the file's first read by what the disk and
the page cache hold, and the huge-page row by whether a huge page was at hand (the row
says what the kernel did). Compare counts, and ratios of times within one run.
%%zh%%

## 6. 一次缺页的代价（实测）

**规律，在任何机器上。** 首次写一个新映射的每个页面时，每页一次次缺页（内核找到一个页面，清零，映射）；再次写时没有缺页，只要几十纳秒。`fork` 之后子进程的读共享父进程的页面（不复制）；它的写把每个页面复制一次（写时复制，每页一次缺页）。用 `MADV_DONTNEED` 归还的页面再访问时重新缺页，读出来是零。通过映射读文件时缺页次数远少于页数：内核预读，一次缺页映射许多页面；已在页缓存中的文件根本没有主缺页。

**一台机器上的数字**（15 核的 AMD EPYC 虚拟机，Linux 6.18，25600 个 4 KiB 页面）：首次访问 25600 次次缺页，每页约 1570 ns；再次访问 0 次，15 ns（少约 100 倍）；子进程读 1 次缺页，子进程写 25600 次，每页约 2450 ns；未缓存的文件约 450 次次缺页和 1 次主缺页，已缓存的 454 次次缺页、没有主缺页；大页 25600 页只缺页 50 次（少 512 倍）。

**什么会变。** 缺页次数是内核的规则，每次运行都一样；每页的时间随机器和负载而变，文件的首次读随磁盘和页缓存中有什么而变，大页那一行随手头是否有大页而变（那一行会说明内核做了什么）。比较次数，以及同一次运行中时间的比值。
EOF
}

# ---------------------------------------------------------------------------- deadlock

deadlock_files() {
    run gen_state --seed 21 --safe --no-command >state.txt
    run gen_state --seed 5 --requests 6 --answers requests.txt --no-command >requests_state.txt
    run gen_state --seed 8 --detect --deadlocked 3 --no-command >detect.txt
}

deadlock_sheet() {
    deadlock_files
    text <<'EOF'
# Deadlock: avoidance, detection, recovery, prevention

*Aim:* to run the banker's safety check and requests by hand, find the deadlocked
processes of a state, and see real deadlocks among processes that hold file locks.
*Time:* about 90 minutes. The commands run from the top folder of the kit after `make
demo`; installed, leave out `build/bin/`. The files below are what `gen_state` wrote:
copy them as they stand.

## 1. Is it safe?

For the state below (`state.txt`: the number of processes and of kinds, Available, Max,
Allocation), give the Need matrix, then run the safety check by hand: at each step the
process that can finish and the work vector after it returns what it holds; end with a
safe sequence, or show that there is none.

%%zh%%
# 死锁：避免、检测、恢复和预防

*目的：*手工进行银行家算法的安全性检查和请求处理，找出一个状态中死锁的进程，并看看持有文件锁的进程之间真实的死锁。*时间：*约 90 分钟。命令在 `make demo` 之后从本套件的顶层文件夹运行；安装之后运行时去掉 `build/bin/`。下面的文件是 `gen_state` 写出的：请原样复制。

## 1. 安全吗？

对下面的状态（`state.txt`：进程数和资源种类数，可用资源向量，最大需求矩阵，分配矩阵），给出需求矩阵，然后手工进行安全性检查：每一步给出能够完成的进程，以及它归还所持有的资源之后的工作向量；最后给出一个安全序列，或者说明不存在安全序列。

EOF
    block <state.txt
    text <<'EOF'

## 2. Requests

In the state below (`requests_state.txt`) the processes make these requests, in order. For each:
granted, made to wait, refused as unsafe, or refused as beyond its need? Give Available
after each one that is granted.

%%zh%%

## 2. 请求

在下面的状态（`requests_state.txt`）中，各进程依次提出这些请求。对每一个请求：满足、等待、因不安全而拒绝，还是因超过需求而拒绝？每满足一个请求，给出之后的可用资源向量。

EOF
    block <requests_state.txt
    echo
    awk 'BEGIN {RS = ""} {print}' requests.txt |
        awk -v format="$(pick '%d. P%s asks for %s\n' '%d. P%s 请求 %s\n')" '
        $1 == 1 {getline p; getline amounts; n++; printf format, n, p, amounts}'
    text <<'EOF'

## 3. Detection

In the state below (`detect.txt`) the second matrix is what each process is waiting for
now, not its maximum claim. Which processes are deadlocked? Give the steps of the search.

%%zh%%

## 3. 检测

在下面的状态（`detect.txt`）中，第二个矩阵是各进程此刻正在等待的资源，而不是它的最大需求。哪些进程死锁了？给出查找的各个步骤。

EOF
    block <detect.txt
    text <<'EOF'

## 4. The textbook's example

`build/bin/banker_sim --detect` runs detection on the textbook's five processes (see its
first lines for the state). Show that the state is free of deadlock; then that it is not
once P3 asks for one more unit of the third kind
(`examples/banker/detection_deadlock.txt`), and say which processes are then deadlocked.

## 5. A real deadlock

Two processes lock bytes of a file: a takes byte 1, b takes byte 2, a asks for byte 2, b
asks for byte 1 (`a+1,b+2,a+2,b+1`). Draw the wait-for graph after each step. What does
the kernel do with process-associated (posix) record locks, and what with
open-file-description (ofd) locks? Check with `build/bin/lock_graph -A a+1,b+2,a+2,b+1`
and the same with `-k ofd`.

## 6. Recovery and prevention

Break the deadlock of exercise 5 (ofd locks) by ending one process: which one, and what
happens next? Then prevent it by ordering the requests: what does the ordering change?

## 7. A random script

Fill in the outcome of each request, who waits for whom, and whether there is a deadlock
(ofd locks; a deadlock is broken by ending the process whose request closed it). A
process that waits makes no other request until it is answered: an action of it that
comes meanwhile is deferred (its outcome "deferred"), and it is carried out, in its
turn, once the process gets what it waits for.

%%zh%%

## 4. 教科书的例子

`build/bin/banker_sim --detect` 对教科书的五个进程进行死锁检测（状态见它开头的几行）。说明这个状态没有死锁；再说明 P3 对第三种资源多请求一个单位之后（`examples/banker/detection_deadlock.txt`）就有了死锁，并说出那时哪些进程死锁了。

## 5. 真实的死锁

两个进程给一个文件的字节加锁：a 获取字节 1，b 获取字节 2，a 请求字节 2，b 请求字节 1（`a+1,b+2,a+2,b+1`）。画出每一步之后的等待图。对与进程关联的（posix）记录锁，内核怎样处理？对与打开文件描述关联的（ofd）锁呢？用 `build/bin/lock_graph -A a+1,b+2,a+2,b+1` 和加上 `-k ofd` 的同一命令检验。

## 6. 恢复和预防

结束一个进程来解除练习 5 的死锁（ofd 锁）：结束哪一个？接着会发生什么？然后通过给请求排序来预防它：排序改变了什么？

## 7. 随机脚本

填写每个请求的结果、谁在等待谁，以及是否有死锁（ofd 锁；死锁的解除方法是结束那个请求形成环的进程）。一个在等待的进程在得到回答之前不会提出别的请求：这期间轮到它的动作被推迟（结果填“推迟”），等它得到所等待的资源之后，再按顺序执行。

EOF
    run lock_graph -s 7 -n 10 -k ofd --recover -q | block
    text <<'EOF'

## 8. The kernel's limit

How long a cycle of posix locks does the kernel refuse on this machine? Run
`build/bin/lock_graph --probe`. Why is there a limit at all?
%%zh%%

## 8. 内核的检查范围

在这台机器上，内核会拒绝多长的 posix 锁的环？运行 `build/bin/lock_graph --probe`。为什么会有一个范围？
EOF
}

# The banker's search, step by step, from banker_sim's narration.
safety_steps() {
    awk -v format="$(pick '- %s finishes: work %s\n' '- %s 完成：工作向量 %s\n')" '
        /进程P[0-9]+已分配资源/ {match($0, /P[0-9]+/); p = substr($0, RSTART, RLENGTH)}
        /目前可用资源:/ && p != "" {sub(/.*目前可用资源:/, ""); sub(/ *$/, "");
                                   printf format, p, $0; p = ""}'
}

# The detection search, step by step, from banker_sim --detect's narration.
detection_steps() {
    awk -v format="$(pick '- %s can have what it waits for: work %s\n' '- %s 可以得到它所等待的资源：工作向量 %s\n')" '
        /进程P[0-9]+的请求可以满足/ {match($0, /P[0-9]+/); p = substr($0, RSTART, RLENGTH)}
        /目前可用资源:/ && p != "" {sub(/.*目前可用资源:/, ""); sub(/ *$/, "");
                                   printf format, p, $0; p = ""}'
}

deadlock_key() {
    deadlock_files
    text <<'EOF'
# Deadlock: the key

Made by `tools/handouts.sh` from the programs themselves; `make handouts` makes it again.

## 1. Is it safe?

%%zh%%
# 死锁：答案

由 `tools/handouts.sh` 根据程序本身生成；`make handouts` 重新生成它。

## 1. 安全吗？

EOF
    run banker_sim state.txt </dev/null >safety.txt
    local sequence need
    sequence=$(sed -n 's/^安全序列为:\(.*\) *$/\1/p' safety.txt | sed 's/ *$//')
    need=$(awk '/^需求矩阵:/ {on = 1; next} on && NF == 0 {exit} on {sub(/ *$/, ""); print "    " $0}' safety.txt)
    text <<EOF
**Answer.** Safe, with the safe sequence $sequence. Need = Max - Allocation:

$need

The search, taking at each pass the first process whose need the work vector meets,
starting from Available:

%%zh%%
**答案。** 安全，安全序列为 $sequence。需求矩阵 = 最大需求矩阵 - 分配矩阵：

$need

查找过程：从可用资源向量开始，每一遍选取需求能被工作向量满足的第一个进程：

EOF
    safety_steps <safety.txt
    text <<'EOF'

**Why.** A state is safe when some order lets every process obtain its whole need and
finish, returning what it holds. Other safe sequences may exist; any one shows safety.

## 2. Requests

%%zh%%

**原因。** 如果存在某种顺序，使每个进程都能得到它的全部需求并完成，归还它所持有的资源，这个状态就是安全的。可能还有别的安全序列；任何一个都足以说明状态安全。

## 2. 请求

EOF
    run banker_sim requests_state.txt <requests.txt >requests_run.txt
    awk -v asks="$(pick ' asks for ' ' 请求 ')" \
        -v granted="$(pick '%d. %s: granted; Available %s\n' '%d. %s：满足；可用资源 %s\n')" \
        -v waits="$(pick '%d. %s: made to wait (more than is available)\n' '%d. %s：等待（超过当前可用资源）\n')" \
        -v unsafe="$(pick '%d. %s: refused as unsafe (rolled back)\n' '%d. %s：因不安全而拒绝（撤销试分配）\n')" \
        -v beyond="$(pick '%d. %s: refused, beyond its need\n' '%d. %s：拒绝，超过其需求\n')" '
        /进程P[0-9]+请求资源:/ {sub(/.*进程/, ""); sub(/请求资源:/, asks); sub(/ *$/, ""); asked = $0}
        /^可用资源向量:/ && asked != "" {sub(/^可用资源向量:/, ""); sub(/ *$/, ""); left = $0}
        /请求成功/ {printf granted, ++n, asked, left; asked = ""}
        /需等待/ {printf waits, ++n, asked; asked = ""}
        /请求失败/ {printf unsafe, ++n, asked; asked = ""}
        /超过其最大需求量/ {printf beyond, ++n, asked; asked = ""}' requests_run.txt
    text <<'EOF'

**Why.** The banker first compares the request with the process's need (beyond it: an
error), then with Available (beyond it: the process waits), then grants it on trial and
runs the safety check: if no safe sequence remains, the trial is rolled back.

## 3. Detection

%%zh%%

**原因。** 银行家先把请求与进程的需求比较（超过需求：出错），再与可用资源比较（超过可用资源：进程等待），然后试着满足它并进行安全性检查：如果不再有安全序列，就撤销这次试分配。

## 3. 检测

EOF
    run banker_sim --detect detect.txt >detect_run.txt
    local deadlocked
    deadlocked=$(sed -n 's/^死锁进程为:\(.*\)$/\1/p' detect_run.txt | sed 's/ *$//')
    text <<EOF
**Answer.** Deadlocked: $deadlocked.

The search: a process that holds nothing is set aside first; then each pass takes the
first process whose request the work vector meets, and adds what it holds:

%%zh%%
**答案。** 死锁的进程：$deadlocked。

查找过程：先把不持有任何资源的进程放在一边；然后每一遍选取请求能被工作向量满足的第一个进程，并加上它所持有的资源：

EOF
    detection_steps <detect_run.txt
    text <<'EOF'

**Why.** The processes whose requests no order of releases can ever meet are deadlocked:
each waits for units that only the others, also waiting, hold.

## 4. The textbook's example

%%zh%%

**原因。** 无论资源按什么顺序释放，请求都永远不能被满足的那些进程就是死锁的进程：每个进程等待的单位只有其他进程持有，而它们也都在等待。

## 4. 教科书的例子

EOF
    run banker_sim --detect >textbook.txt
    run banker_sim --detect "$root/examples/banker/detection_deadlock.txt" >textbook_stuck.txt
    local stuck
    stuck=$(sed -n 's/^死锁进程为:\(.*\)$/\1/p' textbook_stuck.txt | sed 's/ *$//')
    text <<EOF
**Answer.** The textbook's state is free of deadlock ("$(tail -1 textbook.txt)"): every
process can be given what it waits for in turn.

%%zh%%
**答案。** 教科书的状态没有死锁（“$(tail -1 textbook.txt)”）：每个进程都能依次得到它所等待的资源。

EOF
    detection_steps <textbook.txt
    text <<EOF

With P3's one more unit of the third kind, $stuck are deadlocked:

%%zh%%

P3 对第三种资源多请求一个单位之后，$stuck 死锁了：

EOF
    detection_steps <textbook_stuck.txt
    text <<'EOF'

**Why.** After the processes that can go on have returned what they hold, what is left
meets none of the others' requests: each of them waits for units that only the others,
also waiting, hold.

## 5. A real deadlock

%%zh%%

**原因。** 能够继续运行的进程归还它们持有的资源之后，剩下的资源满足不了其他任何进程的请求：每个进程等待的单位只有其他进程持有，而它们也都在等待。

## 5. 真实的死锁

EOF
    run lock_graph -A a+1,b+2,a+2,b+1 >posix.txt
    run lock_graph -k ofd -A a+1,b+2,a+2,b+1 >ofd.txt
    text <<'EOF'
**Answer.** After a+1 and b+2 no process waits; after a+2, a waits for b (byte 2). With
posix locks the kernel refuses b+1 at once (EDEADLK, "Resource deadlock avoided"), so b
never waits and no cycle forms. With ofd locks the kernel checks nothing: b waits for a,
and a → b → a is a deadlock that only the program finds.

%%zh%%
**答案。** a+1 和 b+2 之后没有进程等待；a+2 之后，a 等待 b（字节 2）。对 posix 锁，内核立即拒绝 b+1（EDEADLK，“已避免资源死锁”），所以 b 从不等待，也就不会形成环。对 ofd 锁，内核什么也不检查：b 等待 a，a → b → a 是一个只有本程序才能发现的死锁。

EOF
    block <posix.txt
    echo
    block <ofd.txt
    text <<'EOF'

**Why.** Before it blocks a posix request, the kernel follows from the asker the process
each waiter is recorded as waiting for; meeting the asker again means a cycle. An ofd
lock belongs to an open file description, not to a process, and the kernel does not
follow those.

## 6. Recovery and prevention

%%zh%%

**原因。** 在让一个 posix 请求阻塞之前，内核从请求者出发，沿每个等待者被记录所等待的进程查找；再次遇到请求者就说明有环。ofd 锁属于一个打开文件描述，而不属于某个进程，内核不沿它们查找。

## 6. 恢复和预防

EOF
    run lock_graph -k ofd --recover -A a+1,b+2,a+2,b+1 >recover.txt
    run lock_graph -k ofd --ordered -A a+1,b+2,a+2,b+1 >ordered.txt
    text <<'EOF'
**Answer.** Recovery ends b, whose request closed the cycle; its locks go with it, and a
gets byte 2 at once. Ordering makes each process ask in increasing order of resource: b
asks for 1 before 2, so it waits for a at its first request while it holds nothing, and
no cycle can form: the script ends with b waiting for a, which gets what it asks for.

%%zh%%
**答案。** 恢复时结束 b，是它的请求形成了环；它的锁随之释放，a 立即得到字节 2。排序使每个进程按资源编号递增的顺序请求：b 先请求 1 再请求 2，所以它在第一个请求时就等待 a，而那时它什么也不持有，环不可能形成：脚本结束时 b 在等待 a，而 a 得到了它请求的资源。

EOF
    block <recover.txt
    echo
    block <ordered.txt
    text <<'EOF'

**Why.** A cycle needs each process to hold one resource while it asks for another that
the next holds. If every process asks in one global order, the one holding the highest
resource of a would-be cycle can never ask for a lower one.

## 7. A random script

%%zh%%

**原因。** 要形成环，每个进程都得在持有一个资源的同时请求下一个进程持有的另一个资源。如果所有进程都按同一个全局顺序请求，那么在可能的环中持有编号最大的资源的进程，决不会再请求编号更小的资源。

## 7. 随机脚本

EOF
    run lock_graph -s 7 -n 10 -k ofd --recover >random.txt
    text <<'EOF'
**Answer.** The run, step by step (a line "deferred" means the process waits and its
later actions wait with it):

%%zh%%
**答案。** 逐步的运行过程（“推迟”一行表示该进程在等待，它之后的动作也随之等待）：

EOF
    block <random.txt
    text <<'EOF'

## 8. The kernel's limit (measured)

**Rule, on every machine.** The kernel follows at most a fixed number of waiters
(MAX_DEADLK_ITERATIONS in fs/locks.c) before it gives up and lets the request wait, so
that a request does not cost a walk of unbounded length: a cycle of posix locks longer
than that stands, and no cycle of ofd or flock locks is ever refused.

**Figures of one machine** (Linux 6.18): cycles of up to 12 processes are refused, a
cycle of 13 stands.

**What varies.** The limit is a constant of the kernel, the same from run to run on one
kernel; another kernel version may have another.
%%zh%%

## 8. 内核的检查范围（实测）

**规律，在任何机器上。** 内核最多沿固定数目的等待者查找（fs/locks.c 中的 MAX_DEADLK_ITERATIONS），然后就放弃，让请求等待，这样一个请求的开销不会是一次无限长的查找：比这更长的 posix 锁的环会存在下去，而 ofd 锁和 flock 锁的环从不被拒绝。

**一台机器上的数字**（Linux 6.18）：至多 12 个进程的环被拒绝，13 个进程的环存在下去。

**什么会变。** 这个范围是内核中的常数，在同一个内核上每次运行都一样；别的内核版本可能不同。
EOF
}

# ---------------------------------------------------------------------------- processes

processes_sheet() {
    text <<'EOF'
# Processes: creation, zombies and orphans

*Aim:* to predict what processes print after `fork`, and to draw the process trees that
forks, exits and waits make, zombies and orphans included. *Time:* about 60 minutes. The
commands run from the top folder of the kit after `make demo`; installed, leave out
`build/bin/`.

## 1. Who prints what

`proc_tree` makes a tree: A creates B and C, B creates D. How many lines does it print on
a terminal, and which process prints each? Run it with its output into a file
(`build/bin/proc_tree > out.txt; cat out.txt`): why do some lines appear twice there?

## 2. Private copies

`fork_count`'s three processes each add 1 to a counter that starts at 0. Why does every
one print 1?

## 3. Draw the trees

For the script below, draw the process tree after each action; mark zombies, and say who
adopts each orphan. a is the program itself, and stands for init: the kernel gives an
orphan to init, or to the nearest of its ancestors that has asked to adopt its
descendants' orphans (a child subreaper, `prctl(2)`); of the processes here only a has.

%%zh%%
# 进程：创建、僵尸进程和孤儿进程

*目的：*预测 `fork` 之后各进程打印什么，并画出创建、退出和等待所形成的进程树，包括僵尸进程和孤儿进程。*时间：*约 60 分钟。命令在 `make demo` 之后从本套件的顶层文件夹运行；安装之后运行时去掉 `build/bin/`。

## 1. 谁打印什么

`proc_tree` 创建一棵树：A 创建 B 和 C，B 创建 D。在终端上它打印多少行，每一行由哪个进程打印？把它的输出写到文件里再看（`build/bin/proc_tree > out.txt; cat out.txt`）：为什么有些行在那里出现了两次？

## 2. 私有的副本

`fork_count` 的三个进程各自给一个从 0 开始的计数器加 1。为什么每个进程都打印 1？

## 3. 画出进程树

对下面的脚本，画出每个动作之后的进程树；标出僵尸进程，并说出每个孤儿进程由谁收养。a 就是本程序自己，在这里代表 init：内核把孤儿进程交给 init，或者交给它的祖先中最近的、已要求收养后代的孤儿的那个进程（child subreaper，见 `prctl(2)`）；这里的进程中只有 a 这样要求过。

EOF
    run fork_tree -s 12 -n 10 -q | block
    text <<'EOF'

## 4. Name the actions

Each tree below came from the one before by one action: a fork (P+C), an exit (P-) or a
wait that reaps a zombie child (P<C). Name each.

%%zh%%

## 4. 说出动作

下面的每棵树都是由前一棵经过一个动作得到的：创建（P+C）、退出（P-）或等待并回收一个僵尸子进程（P<C）。说出每一个动作。

EOF
    run fork_tree -s 19 -n 8 -t | block
    text <<'EOF'

## 5. Only leaves exit

In the simpler model where only a process without children exits, can an orphan ever be
made? Fill in this worksheet, then say.

%%zh%%

## 5. 只有叶子退出

在只有没有子进程的进程才会退出的简化模型中，会不会产生孤儿进程？先填写这张练习表，再回答。

EOF
    run fork_tree -L -s 5 -n 12 -q --final | block
    text <<'EOF'

## 6. Who adopts an orphan?

After `a+b,b+c,c+d,d-,c-`, who is d's parent, and who can reap it? Then again with
`-R`, where an orphan goes to its nearest living ancestor (as under a child subreaper)
instead of to a. Check with `build/bin/fork_tree -A a+b,b+c,c+d,d-,c-` and the same with
`-R`.
%%zh%%

## 6. 孤儿由谁收养？

`a+b,b+c,c+d,d-,c-` 之后，d 的父进程是谁？谁能回收它？再看加上 `-R` 的情形：孤儿交给最近的仍在运行的祖先（就像在子进程收割者之下那样），而不是交给 a。用 `build/bin/fork_tree -A a+b,b+c,c+d,d-,c-` 和加上 `-R` 的同一命令检验。
EOF
}

processes_key() {
    text <<'EOF'
# Processes: the key

Made by `tools/handouts.sh` from the programs themselves; `make handouts` makes it again.
Process IDs differ from run to run: they are shown here as N.

## 1. Who prints what

%%zh%%
# 进程：答案

由 `tools/handouts.sh` 根据程序本身生成；`make handouts` 重新生成它。进程号每次运行都不同：这里写作 N。

## 1. 谁打印什么

EOF
    # On a terminal standard output is line-buffered: script(1) gives the run one.
    script -qec "$(printf '%q' "$bin/proc_tree")" /dev/null </dev/null | tr -d '\r' >terminal.txt
    run proc_tree >file.txt
    local lines file_lines by_process twice
    lines=$(wc -l <terminal.txt)
    file_lines=$(wc -l <file.txt)
    by_process=$(sed -n 's/^\[info-\([A-D]\)\].*/\1/p' terminal.txt | sort | uniq -c |
        awk '{printf "%s%s %d", sep, $2, $1; sep = ", "}')
    twice=$(sed -E 's/[0-9]{2,}/N/g' file.txt | sort | uniq -d | sed 's/ *$//' |
        awk '{printf "%s\"%s\"", sep, $0; sep = ", "}')
    text <<EOF
**Answer.** On a terminal $lines lines, each once ($by_process). Into a file $file_lines:
$twice twice.

**Why.** On a terminal standard output is line-buffered, and every line is written as it
is printed. Into a file it is block-buffered: a process's lines wait in its buffer until
it ends, and a child created while its parent has lines pending gets a copy of them and
writes them again when it ends. Which process's lines come first varies with the
scheduler.

The lines into a file, each with its count (process IDs as N):

%%zh%%
**答案。** 在终端上 $lines 行，每行一次（$by_process）。写到文件里 $file_lines 行：$twice 各出现两次。

**原因。** 在终端上标准输出是行缓冲的，每一行一打印就写出。写到文件里是块缓冲的：一个进程的行留在它的缓冲区里，直到它结束；父进程还有未写出的行时创建的子进程得到这些行的一份副本，并在结束时再写一遍。哪个进程的行先出现随调度而变。

写到文件里的各行，以及每行出现的次数（进程号写作 N）：

EOF
    sed -E 's/[0-9]{2,}/N/g' file.txt | sort | uniq -c | block
    text <<'EOF'

## 2. Private copies

%%zh%%

## 2. 私有的副本

EOF
    local count
    count=$(run fork_count | grep -c 'count=1' || true)
    text <<EOF
**Answer.** $count lines say count=1. After \`fork\` each process has its own copy of the
parent's memory, the counter included: each adds 1 to its own 0.

## 3. Draw the trees

%%zh%%
**答案。** 有 $count 行是 count=1。\`fork\` 之后每个进程都有父进程内存的一份自己的副本，计数器也在其中：每个进程给自己的 0 加 1。

## 3. 画出进程树

EOF
    run fork_tree -s 12 -n 10 | block
    text <<'EOF'

**Why.** An exited process stays a zombie until its parent waits for it; its children
are adopted by a, which stands for init here.

## 4. Name the actions

%%zh%%

**原因。** 退出的进程一直是僵尸进程，直到它的父进程等待它；它的子进程由 a 收养，a 在这里代表 init。

## 4. 说出动作

EOF
    local script
    script=$(run fork_tree -s 19 -n 8 | sed -n -e 's/^Script: //p' -e 's/^脚本：//p')
    pick "**Answer.** The script: \`$script\`. The run:" "**答案。** 脚本：\`$script\`。运行过程："
    echo
    echo
    run fork_tree -s 19 -n 8 | block
    text <<'EOF'

## 5. Only leaves exit

%%zh%%

## 5. 只有叶子退出

EOF
    run fork_tree -L -s 5 -n 12 >leaves.txt
    text <<'EOF'
**Answer.** No orphan is ever made: a process exits only when it has no children, alive
or zombie, so none is left without its parent. Zombies still are, until their parent
reaps them.

%%zh%%
**答案。** 决不会产生孤儿：一个进程只有在没有子进程（无论运行着的还是僵尸）时才退出，所以没有哪个进程会失去父进程。僵尸进程仍然会有，直到父进程回收它们。

EOF
    block <leaves.txt
    text <<'EOF'

## 6. Who adopts an orphan?

%%zh%%

## 6. 孤儿由谁收养？

EOF
    run fork_tree -A a+b,b+c,c+d,d-,c- | tail -5 >default.txt
    run fork_tree -R -A a+b,b+c,c+d,d-,c- | tail -5 >reparent.txt
    text <<'EOF'
**Answer.** Without `-R`, d (a zombie) is adopted by a when c exits, and only a can reap
it. With `-R`, d goes to b, its nearest living ancestor, and b can reap it.

%%zh%%
**答案。** 不加 `-R` 时，c 退出后 d（一个僵尸进程）由 a 收养，只有 a 能回收它。加上 `-R` 时，d 交给它最近的仍在运行的祖先 b，由 b 回收。

EOF
    block <default.txt
    echo
    block <reparent.txt
    text <<'EOF'

**Why.** The kernel gives an orphan to the nearest ancestor that has made itself a child
subreaper, else to init; with `-R` every process of the script is one.
%%zh%%

**原因。** 内核把孤儿交给最近的一个把自己设为子进程收割者（child subreaper）的祖先，没有的话就交给 init；加上 `-R` 时，脚本中的每个进程都是这样的祖先。
EOF
}

# ---------------------------------------------------------------------------- pipes

pipes_sheet() {
    text <<'EOF'
# Pipes: messages, end of file, and what is guaranteed

*Aim:* to see what a pipe guarantees and what it does not: records that never mix, end
of file, its capacity, and the signal a writer gets when the reader has gone. *Time:*
about 45 minutes. The commands run from the top folder of the kit after `make demo`;
installed, leave out `build/bin/`.

## 1. Records that never mix

Three children each write one 60-byte record into one pipe (`build/bin/pipe_relay`). Can
two records be interleaved? Why not? (The PIPE_BUF line of `build/bin/pipe_limits
capacity` helps.)

## 2. End of file

Why does `pipe_fanin`'s parent close its own write end before it reads? What happens to
the reader when one write end stays open (`build/bin/pipe_limits ends`)?

## 3. How much a pipe holds

How many bytes does a new pipe take before a writer must wait? Can a process make it
hold more, or less? Run `build/bin/pipe_limits capacity`.

## 4. Torn records

With four writers, which record sizes are never torn? Are larger ones always torn? Run
`build/bin/pipe_limits atomicity`, then again with `--read-chunk 1M`, and compare.

## 5. A reader that has gone

What happens to a writer whose reader has closed its end, with SIGPIPE as it is and with
SIGPIPE ignored? Run `build/bin/pipe_limits ends`.
%%zh%%
# 管道：消息、文件结束以及所保证的性质

*目的：*看看管道保证什么、不保证什么：从不混杂的记录、文件结束、它的容量，以及读者离开之后写者得到的信号。*时间：*约 45 分钟。命令在 `make demo` 之后从本套件的顶层文件夹运行；安装之后运行时去掉 `build/bin/`。

## 1. 从不混杂的记录

三个子进程各自向同一个管道写一条 60 字节的记录（`build/bin/pipe_relay`）。两条记录会交错在一起吗？为什么不会？（`build/bin/pipe_limits capacity` 中 PIPE_BUF 那一行有帮助。）

## 2. 文件结束

为什么 `pipe_fanin` 的父进程在读之前要关闭自己的写端？如果有一个写端一直开着，读者会怎样（`build/bin/pipe_limits ends`）？

## 3. 管道能容纳多少

一个新管道能容纳多少字节，写者才必须等待？进程能让它容纳得更多或更少吗？运行 `build/bin/pipe_limits capacity`。

## 4. 被拆开的记录

有四个写者时，哪些记录大小决不会被拆开？更大的记录总会被拆开吗？运行 `build/bin/pipe_limits atomicity`，再加上 `--read-chunk 1M` 运行一次，比较两者。

## 5. 离开的读者

读者关闭了它的一端之后，写者会怎样？SIGPIPE 保持原样时如何，SIGPIPE 被忽略时又如何？运行 `build/bin/pipe_limits ends`。
EOF
}

pipes_key() {
    text <<'EOF'
# Pipes: the key

The figures are measured; each answer gives the rule that holds on every machine, the
figures of one machine (an AMD EPYC virtual machine of 15 cores, Linux 6.18) and what
makes them vary.

## 1. Records that never mix

**Rule.** A write of at most PIPE_BUF bytes to a pipe is atomic: its bytes are never
interleaved with another writer's. The records arrive whole, in any order.

**Figures.** PIPE_BUF is 4096 bytes on Linux; each record is 60 bytes, written once.

**What varies.** The order of the three records from run to run, as the scheduler runs
the children; never their content.

## 2. End of file

**Rule.** A read returns 0 (end of file) only once every write end is closed, in every
process. A parent that kept its own write end open would wait for ever.

**Figures.** `pipe_limits ends`: with every write end closed the reader takes the 11
bytes, then reads 0; with one left open, no end of file within 200 ms, and end of file
as soon as the process that holds it ends.

**What varies.** Nothing but the process ID in the message.

## 3. How much a pipe holds

**Rule.** A pipe holds its capacity and no more; a writer then blocks. `F_SETPIPE_SZ`
sets the capacity, in whole pages, up to `/proc/sys/fs/pipe-max-size` for an unprivileged
process.

**Figures.** 65536 bytes by default (16 pages); asked for 4096, 4096; asked for 1 MiB,
1048576, each held exactly, by 1-byte writes and by PIPE_BUF writes alike.

**What varies.** The default and the most allowed are the kernel's settings; a user
limit on pipe buffers (`/proc/sys/fs/pipe-user-pages-soft`) can make a pipe smaller.

## 4. Torn records

**Rule.** Records of at most PIPE_BUF bytes are never torn. Above it the system promises
nothing: a record may be split by another writer's. A larger write is torn where the pipe
fills before all of it is in: the writer waits for room, and another writer's record
goes in meanwhile. A reader that takes more at a time empties the pipe sooner, so the
writers find it full less often and far fewer records are torn, but none of them is
promised to stay whole.

**Figures** (the same machine, on Linux 7.3, three runs of each). Four writers, 200
records each: 512 and 4096 bytes are never torn. Reading 1024 bytes at a time (the
default), 522 to 527 of the 800 records of 4097 bytes are torn, 785 to 792 of 8192 bytes,
799 of 65536 bytes; reading up to 1M at a time (`--read-chunk 1M`), 69 to 90 of 4097
bytes, and none of 8192 or of 65536 bytes.

**What varies.** How many of the larger records are torn varies from run to run, with
the machine's load and with how much the reader takes at a time; that none within
PIPE_BUF is torn does not.

## 5. A reader that has gone

**Rule.** A write to a pipe with no reader sends the writer SIGPIPE, which ends it
(status 141 to a shell); with SIGPIPE ignored, the write fails with EPIPE instead.

**Figures.** As the rule, on every run.

**What varies.** Nothing.
%%zh%%
# 管道：答案

这些数字是实测的；每个答案给出在任何机器上都成立的规律、一台机器（15 核的 AMD EPYC 虚拟机，Linux 6.18）上的数字，以及是什么让它们变化。

## 1. 从不混杂的记录

**规律。** 向管道写不超过 PIPE_BUF 字节是原子的：它的字节决不会与另一个写者的字节交错。记录完整地到达，顺序不定。

**数字。** Linux 上 PIPE_BUF 为 4096 字节；每条记录 60 字节，一次写出。

**什么会变。** 三条记录的顺序每次运行都可能不同，取决于调度器怎样运行子进程；它们的内容决不会变。

## 2. 文件结束

**规律。** 只有当所有进程中的每一个写端都关闭之后，read 才返回 0（文件结束）。一直开着自己写端的父进程会永远等下去。

**数字。** `pipe_limits ends`：所有写端都关闭时，读者取走 11 个字节，然后读到 0；有一个写端开着时，200 ms 内没有读到文件结束，持有它的进程一结束就读到文件结束。

**什么会变。** 只有消息中的进程号。

## 3. 管道能容纳多少

**规律。** 管道只能容纳它的容量，不能更多；写者随后阻塞。`F_SETPIPE_SZ` 以整页为单位设置容量，非特权进程最多可设到 `/proc/sys/fs/pipe-max-size`。

**数字。** 默认 65536 字节（16 页）；请求 4096，得到 4096；请求 1 MiB，得到 1048576，每种都恰好容纳这么多，每次写 1 字节和每次写 PIPE_BUF 都一样。

**什么会变。** 默认值和允许的最大值是内核的设置；用户对管道缓冲区的限制（`/proc/sys/fs/pipe-user-pages-soft`）可能让管道更小。

## 4. 被拆开的记录

**规律。** 不超过 PIPE_BUF 字节的记录决不会被拆开。超过它，系统不作任何保证：一条记录可能被另一个写者的记录隔开。较大的一次写在它还没有全部写进去、管道就满了的地方被拆开：写者等待空间，这期间另一个写者的记录写了进去。读者每次多读一些，管道就空得早一些，写者遇到管道满的次数少了，被拆开的记录也就少得多，但没有一条保证完整。

**数字**（同一台机器，Linux 7.3，每种各运行三次）。四个写者，每个 200 条记录：512 和 4096 字节的决不被拆开。每次读 1024 字节（默认）时，4097 字节的 800 条中有 522 到 527 条被拆开，8192 字节的 785 到 792 条，65536 字节的 799 条；每次至多读 1M（`--read-chunk 1M`）时，4097 字节的 69 到 90 条，8192 和 65536 字节的一条也没有。

**什么会变。** 较大的记录有多少被拆开，每次运行都不同，随机器的负载而变，也随读者每次读多少而变；不超过 PIPE_BUF 的记录一条也不被拆开，这一点不变。

## 5. 离开的读者

**规律。** 向没有读者的管道写，写者会收到 SIGPIPE，它使写者结束（shell 看到的状态为 141）；SIGPIPE 被忽略时，写失败，错误为 EPIPE。

**数字。** 与规律一致，每次运行都如此。

**什么会变。** 什么也不变。
EOF
}

# ---------------------------------------------------------------------------- memory

memory_sheet() {
    text <<'EOF'
# Memory: the order of a walk, and the hierarchy behind it

*Aim:* to measure how the order of a walk and the size of a working set change the cost
of memory, and to read the machine's caches from the curves. *Time:* about 60 minutes
(a default `mem_hierarchy latency` takes some seconds, a mountain about half a minute).
The commands run from the top folder of the kit after `make demo`; installed, leave out
`build/bin/`.

## 1. Two orders, one work

`build/bin/stride_timer` zeroes the same 1.6 GB matrix row by row, then column by column.
Run it five times and take the median of each row. Which order takes longer, and by about
how much? Why?

## 2. The levels

From `build/bin/mem_hierarchy latency`, read the size of each cache level of this
machine and the time of one load at each. Compare with what the header says `/sys`
reports.

## 3. What the prefetcher hides

Run the same curve in address order (`--order sequential`). What changes, and why?

## 4. One load a page

With one load per 4 KiB page (`--stride 4096 --min 8K`), where does the curve step that
it did not before? What runs out there?

## 5. The mountain

How does read throughput fall with the stride, and with the working set
(`build/bin/mem_hierarchy mountain`)? Where does `stride_timer`'s column sweep sit on it?
%%zh%%
# 存储：遍历的顺序，以及它背后的存储层次

*目的：*测量遍历的顺序和工作集的大小怎样改变访问内存的代价，并从曲线中读出机器的各级缓存。*时间：*约 60 分钟（默认的 `mem_hierarchy latency` 要几秒钟，mountain 约半分钟）。命令在 `make demo` 之后从本套件的顶层文件夹运行；安装之后运行时去掉 `build/bin/`。

## 1. 两种顺序，同样的工作

`build/bin/stride_timer` 把同一个 1.6 GB 的矩阵先逐行、再逐列清零。运行五次，取每一行的中位数。哪种顺序用时更长？大约长多少？为什么？

## 2. 各级缓存

从 `build/bin/mem_hierarchy latency` 读出这台机器每一级缓存的大小，以及在每一级上一次读取的时间。与表头所说的 `/sys` 报告的数值比较。

## 3. 预取器掩盖了什么

按地址顺序运行同一条曲线（`--order sequential`）。什么变了？为什么？

## 4. 每页一次读取

每个 4 KiB 页面只读一次（`--stride 4096 --min 8K`）时，曲线在哪里出现了以前没有的台阶？那里是什么不够用了？

## 5. 存储山

读吞吐量怎样随步长下降，又怎样随工作集下降（`build/bin/mem_hierarchy mountain`）？`stride_timer` 的逐列遍历位于山上的什么地方？
EOF
}

memory_key() {
    text <<'EOF'
# Memory: the key

The figures are measured; each answer gives the rule that holds on every machine, the
figures of one machine (an AMD EPYC virtual machine of 15 cores, Linux 6.18, whose `/sys`
reports L1d 32K, L2 512K and L3 32M) and what makes them vary.

## 1. Two orders, one work

**Rule.** The column order takes several times the row order. Row order stores
consecutive 4-byte elements: sixteen share a cache line and the next line is the next
address, which the prefetcher fetches ahead. Column order stores one element every 80040
bytes, a new page each time: nearly every store misses the caches and the translation
buffer.

**Figures.** Five runs: the row sweep 0.68 to 1.00 s of processor time, median 0.79 s;
the column sweep 2.67 to 3.03 s, median 2.72 s: about 3.5 times the row sweep.

**What varies.** Both figures swing from run to run on a shared machine, by tens of per
cent. The first sweep also pays for the first touch of every page of the matrix, which
can narrow the gap: compare the order of the two rows, and the median of five, never one
run.

## 2. The levels

**Rule.** A plateau for each level, ending near its size, with a step to the next.

**Figures.** 1.25 ns up to 32K (L1d); a step at 48K to 3.8 ns, flat to 256K (L2); 13 to
21 ns from 768K to 8M (L3); then up to 84 ns at 16M and 130 to 150 ns beyond (memory).

**What varies.** The L3 plateau ends earlier than the size `/sys` gives when other work
on the machine shares the L3 (near 12M here, against 32M); other machines have other
sizes and times.

## 3. What the prefetcher hides

**Rule.** In address order the prefetcher brings each line before the load asks for it:
the curve stays near the L1's time far beyond the caches.

**Figures.** 1.25 to 1.4 ns up to 16M, about 4 ns from memory, where random order costs
150.

**What varies.** How far the flat part reaches, by processor.

## 4. One load a page

**Rule.** With one load per page every load needs its own address translation: the curve
steps where the pages outnumber the translation buffer's entries.

**Figures.** Steps at 48K (twelve lines that fall into one L1 set of 8 ways), at 384K (96
pages, beyond a first-level buffer of 64 entries) and from 4M to 12M (beyond the second
level's 2048 entries, 8M of pages).

**What varies.** The sizes of the translation buffers, by processor.

## 5. The mountain

**Rule.** Throughput falls with the stride (less of each 64-byte line is used, and from
stride 8 on one element a line) and with the working set (ridges for the levels).

**Figures.** Stride 1: 45000 to 50000 MB/s within L1 and L2, about 41000 at 16M, 16000 to
17000 from memory; stride 8 and more about 10000 from the L3 and 2000 from memory.
`stride_timer`'s column sweep sits past the far corner: a new page every store, beyond
every cache.

**What varies.** Every figure by machine and load; the shape, not.
%%zh%%
# 存储：答案

这些数字是实测的；每个答案给出在任何机器上都成立的规律、一台机器（15 核的 AMD EPYC 虚拟机，Linux 6.18，它的 `/sys` 报告 L1d 32K、L2 512K 和 L3 32M）上的数字，以及是什么让它们变化。

## 1. 两种顺序，同样的工作

**规律。** 逐列的用时是逐行的好几倍。逐行时写的是相继的 4 字节元素：十六个元素共用一个缓存行，下一行就是下一个地址，预取器提前把它取来。逐列时每 80040 字节写一个元素，每次都是一个新的页面：几乎每次写都在缓存和地址转换缓冲中缺失。

**数字。** 五次运行：逐行遍历的处理器时间为 0.68 到 1.00 s，中位数 0.79 s；逐列遍历为 2.67 到 3.03 s，中位数 2.72 s：约为逐行的 3.5 倍。

**什么会变。** 在共享的机器上，两个数字每次运行都会上下波动几十个百分点。第一遍还要为首次访问矩阵的每个页面付出代价，这可能缩小差距：比较两行的大小顺序，以及五次的中位数，决不要只看一次运行。

## 2. 各级缓存

**规律。** 每一级有一段平台，在接近该级大小处结束，然后跳到下一级。

**数字。** 到 32K 为 1.25 ns（L1d）；在 48K 跳到 3.8 ns，一直平到 256K（L2）；从 768K 到 8M 为 13 到 21 ns（L3）；然后在 16M 升到 84 ns，再往后为 130 到 150 ns（内存）。

**什么会变。** 机器上的其他工作共用 L3 时，L3 的平台比 `/sys` 给出的大小结束得早（这里在 12M 附近，而不是 32M）；别的机器有别的大小和时间。

## 3. 预取器掩盖了什么

**规律。** 按地址顺序访问时，预取器在读取需要之前就把每个缓存行取来：曲线在远超缓存的范围内都接近 L1 的时间。

**数字。** 直到 16M 都是 1.25 到 1.4 ns，从内存读约 4 ns，而随机顺序要 150 ns。

**什么会变。** 平坦部分延伸多远，因处理器而异。

## 4. 每页一次读取

**规律。** 每页只读一次时，每次读取都需要自己的地址转换：在页面数超过地址转换缓冲的项数之处，曲线出现台阶。

**数字。** 台阶在 48K（十二个缓存行落入 L1 中同一个 8 路的组）、384K（96 个页面，超过 64 项的第一级缓冲）以及 4M 到 12M（超过第二级的 2048 项，即 8M 的页面）。

**什么会变。** 地址转换缓冲的大小，因处理器而异。

## 5. 存储山

**规律。** 吞吐量随步长下降（每个 64 字节的缓存行用到的部分越来越少，从步长 8 起每行只用一个元素），也随工作集下降（各级缓存各成一道山脊）。

**数字。** 步长 1：在 L1 和 L2 之内为 45000 到 50000 MB/s，16M 时约 41000，从内存读为 16000 到 17000；步长 8 及以上，从 L3 读约 10000，从内存读约 2000。`stride_timer` 的逐列遍历位于远角之外：每次写都是一个新的页面，超出所有缓存。

**什么会变。** 每个数字都随机器和负载而变；形状不变。
EOF
}

# ---------------------------------------------------------------------------- scheduling

scheduling_sheet() {
    text <<'EOF'
# CPU scheduling: policies on the same jobs

*Aim:* to schedule jobs by hand under the policies of the course, and to see what each
one gives and costs: response, turnaround, wait and context switches. *Time:* about 60
minutes. The commands run from the top folder of the kit after `make demo`; installed,
leave out `build/bin/`. The rules are in `build/bin/sched_policies --help`.

## 1. FIFO by hand

Three jobs, NAME:ARRIVAL:LENGTH in ticks. For each tick where something happens, say
what happens and which job runs, for how long; then each job's start (its first run),
finish, response, turnaround, weighted turnaround (turnaround over service) and wait.

%%zh%%
# CPU 调度：同样的作业上的各种策略

*目的：*按课程中的各种策略手工调度作业，看看每种策略得到什么、付出什么：响应时间、周转时间、等待时间和上下文切换。*时间：*约 60 分钟。命令在 `make demo` 之后从本套件的顶层文件夹运行；安装之后运行时去掉 `build/bin/`。规则见 `build/bin/sched_policies --help`。

## 1. 手工模拟 FIFO

三个作业，名字:到达时间:服务时间，以时间单位计。对每个发生了事情的时间单位，说出发生了什么、哪个作业运行以及运行多久；然后给出每个作业的开始时间（首次运行）、完成时间、响应时间、周转时间、带权周转时间（周转时间除以服务时间）和等待时间。

EOF
    run sched_policies -l a:0:6,b:1:3,c:2:4 -p fifo -q | block
    text <<'EOF'

## 2. STCF on the same jobs

%%zh%%

## 2. 同样的作业上的 STCF

EOF
    run sched_policies -l a:0:6,b:1:3,c:2:4 -p stcf -q | block
    text <<'EOF'

## 3. Round robin, quantum 2

%%zh%%

## 3. 时间片为 2 的轮转调度

EOF
    run sched_policies -l a:0:6,b:1:3,c:2:4 -p rr -Q 2 -q | block
    text <<'EOF'

## 4. MLFQ with I/O

Two levels, quanta 2 and 4, an allotment of one quantum at each; b does 3 ticks of I/O
after every 2 ticks of running. The rules beside those of `--help`: a job that has run
its allotment at a level moves down at once, to the tail of the level below with a fresh
quantum; a job back from I/O keeps its level and the allotment it has used there; a job
stopped by one ready higher up goes back to the head of its queue with the rest of its
quantum.

%%zh%%

## 4. 有 I/O 的 MLFQ

两级，时间片分别为 2 和 4，每级的配额为一个时间片；b 每运行 2 个周期就做 3 个周期的 I/O。`--help` 之外的规则：一个作业在某一级用完它的配额后立即降一级，排到下一级的队尾，并得到一个新的时间片；从 I/O 回来的作业保留它的级别和它在该级已用的配额；被更高一级就绪的作业抢占的作业回到它所在队列的队首，带着它剩下的时间片。

EOF
    run sched_policies -l a:0:8,b:2:4:2/3,c:4:6 -p mlfq --queues 2 --quanta 2,4 -q | block
    text <<'EOF'

## 5. The convoy effect

Jobs a:0:100, b:0:10 and c:0:10. Give the average turnaround under FIFO and under SJF.
Why is FIFO's so much larger? What would it be with the jobs listed c, b, a? Check with
`build/bin/sched_policies -l a:0:100,b:0:10,c:0:10 -p fifo,sjf`.

## 6. Response against turnaround

On the same jobs, how do RR's average response, turnaround and context switches change
from a quantum of 1 to one of 10? Which would an interactive user prefer, and which a
batch of computations?

## 7. Lottery against stride

Jobs a:0:200:100 and b:0:200:300 (100 and 300 tickets), quantum 10. When does b finish
under STRIDE? Under LOTTERY, with seeds 0 to 4 (`-s`)? Why does one give the same answer
every time and the other not?

## 8. The kernel's own shares

Three CPU-bound processes share one CPU at nice 0, 0 and 5. What share of the CPU does
the kernel give each? Measure with `build/bin/sched_share nice`, then run
`build/bin/sched_share classes`: why does the `SCHED_IDLE` child get almost nothing?
%%zh%%

## 5. 护航效应

作业 a:0:100、b:0:10 和 c:0:10。给出 FIFO 和 SJF 下的平均周转时间。为什么 FIFO 的大得多？如果作业按 c、b、a 的顺序列出，会是多少？用 `build/bin/sched_policies -l a:0:100,b:0:10,c:0:10 -p fifo,sjf` 检验。

## 6. 响应时间与周转时间

在同样的作业上，RR 的时间片从 1 变为 10 时，平均响应时间、周转时间和上下文切换次数怎样变化？交互式的用户更喜欢哪一种，一批计算任务呢？

## 7. 彩票调度与步长调度

作业 a:0:200:100 和 b:0:200:300（100 张和 300 张彩票），时间片 10。在 STRIDE 下 b 什么时候完成？在 LOTTERY 下，种子为 0 到 4（`-s`）时呢？为什么一种每次都给出同样的答案，另一种却不是？

## 8. 内核自己的份额

三个计算密集的进程以 nice 0、0 和 5 共用一个 CPU。内核给每个进程多少 CPU 份额？用 `build/bin/sched_share nice` 测量，再运行 `build/bin/sched_share classes`：为什么 `SCHED_IDLE` 子进程几乎什么也得不到？
EOF
    text <<'EOF'

## 9. Highest response ratio next, and weighted turnaround

The textbook's five jobs arrive at 0, 1, 2, 3 and 4 with service 4, 3, 5, 2 and 4. HRRN
runs, whenever the CPU is free, the ready job of the highest response ratio (wait +
service left) / service left. Fill in the worksheet: at each decision every ready job's
ratio and the job chosen; then each job's turnaround and weighted turnaround (turnaround
over service) and their averages. Which job runs at tick 4, and why not the shortest?
%%zh%%

## 9. 高响应比优先与带权周转时间

教材的五个作业分别在 0、1、2、3、4 到达，服务时间为 4、3、5、2、4。HRRN 在 CPU 空闲时运行响应比（等待时间 + 剩余服务时间）/ 剩余服务时间最高的就绪作业。填写练习表：每次调度时每个就绪作业的响应比和选中的作业；然后给出每个作业的周转时间、带权周转时间（周转时间除以服务时间）以及它们的平均值。在时间 4 运行的是哪个作业？为什么不是最短的那个？
EOF
    run sched_policies -l a:0:4,b:1:3,c:2:5,d:3:2,e:4:4 -p hrrn -q | block
    text <<'EOF'

## 10. Weighted turnaround

On the same five jobs, give each job's weighted turnaround and their average under FCFS
and under SJF. Which policy serves the short job d better, and why does the weighted
turnaround show it where the plain turnaround hardly does? Check with `build/bin/
sched_policies -l a:0:4,b:1:3,c:2:5,d:3:2,e:4:4 -p fifo,sjf --csv --per-job`.
%%zh%%

## 10. 带权周转时间

在同样的五个作业上，给出 FCFS 和 SJF 下每个作业的带权周转时间以及它们的平均值。哪种策略对短作业 d 更好？为什么带权周转时间能显出这一点，而普通的周转时间却几乎显不出来？用 `build/bin/sched_policies -l a:0:4,b:1:3,c:2:5,d:3:2,e:4:4 -p fifo,sjf --csv --per-job` 检验。
EOF
}

scheduling_key() {
    text <<'EOF'
# CPU scheduling: the key

Made by `tools/handouts.sh` from the programs themselves; `make handouts` makes it again.
Each answer is the trace of `sched_policies -t` with the worksheet's options.

## 1. FIFO by hand

%%zh%%
# CPU 调度：答案

由 `tools/handouts.sh` 根据程序本身生成；`make handouts` 重新生成它。每个答案都是用练习的选项运行 `sched_policies -t` 得到的调度过程。

## 1. 手工模拟 FIFO

EOF
    run sched_policies -l a:0:6,b:1:3,c:2:4 -p fifo -t | block
    text <<'EOF'

**Why.** FIFO runs each job to its end in the order the jobs arrived.

## 2. STCF on the same jobs

%%zh%%

**原因。** FIFO 按作业到达的顺序让每个作业运行到结束。

## 2. 同样的作业上的 STCF

EOF
    run sched_policies -l a:0:6,b:1:3,c:2:4 -p stcf -t | block
    text <<'EOF'

**Why.** A job that arrives with strictly less remaining time than the running one takes
the CPU; a tie leaves it where it is.

## 3. Round robin, quantum 2

%%zh%%

**原因。** 到达的作业剩余时间严格少于正在运行的作业时就得到 CPU；相等时不抢占。

## 3. 时间片为 2 的轮转调度

EOF
    run sched_policies -l a:0:6,b:1:3,c:2:4 -p rr -Q 2 -t | block
    text <<'EOF'

**Why.** A job whose quantum ends goes to the tail, behind the jobs that became ready
meanwhile and at that tick.

## 4. MLFQ with I/O

%%zh%%

**原因。** 时间片用完的作业排到队尾，在此期间以及在那个周期进入就绪的作业之后。

## 4. 有 I/O 的 MLFQ

EOF
    run sched_policies -l a:0:8,b:2:4:2/3,c:4:6 -p mlfq --queues 2 --quanta 2,4 -t | block
    text <<'EOF'

**Why.** A new job enters the top level and takes the CPU from a job below it; a job
that has run its allotment at a level moves down at once, even as it starts I/O, and
comes back from I/O at the level it had.

## 5. The convoy effect

%%zh%%

**原因。** 新作业进入最高级，并从低一级的作业手中夺得 CPU；在一级用完配额的作业立即降级，即使它正要开始 I/O，I/O 完成后回到它原来的级别。

## 5. 护航效应

EOF
    run sched_policies -l a:0:100,b:0:10,c:0:10 -p fifo,sjf --csv >convoy.csv
    run sched_policies -l c:0:10,b:0:10,a:0:100 -p fifo --csv >convoy_sorted.csv
    local fifo sjf sorted
    fifo=$(awk -F, '$1 == "FIFO" {print $3}' convoy.csv)
    sjf=$(awk -F, '$1 == "SJF" {print $3}' convoy.csv)
    sorted=$(awk -F, '$1 == "FIFO" {print $3}' convoy_sorted.csv)
    text <<EOF
**Answer.** FIFO $fifo, SJF $sjf; listed c, b, a, FIFO gives $sorted.

**Why.** Under FIFO the short jobs wait behind the long one that came first: each job's
length counts for every job behind it. Shortest first makes that sum the least.

## 6. Response against turnaround

%%zh%%
**答案。** FIFO 为 $fifo，SJF 为 $sjf；按 c、b、a 的顺序列出时，FIFO 为 $sorted。

**原因。** 在 FIFO 下，短作业要排在先到的长作业后面等待：每个作业的长度都计入排在它后面的每个作业。最短的先运行使这个总和最小。

## 6. 响应时间与周转时间

EOF
    run sched_policies -l a:0:100,b:0:10,c:0:10 -p rr -Q 1 --csv | sed 1d >rr.csv
    run sched_policies -l a:0:100,b:0:10,c:0:10 -p rr -Q 10 --csv | sed 1d >>rr.csv
    local q1 q10
    q1=$(awk -F, 'NR == 1 {printf "%s, %s, %s", $2, $3, $5}' rr.csv)
    q10=$(awk -F, 'NR == 2 {printf "%s, %s, %s", $2, $3, $5}' rr.csv)
    text <<EOF
**Answer.** Response, turnaround and switches: $q1 with a quantum of 1; $q10 with 10.

**Why.** A short quantum answers every job at once but makes each finish later, and
switches more; an interactive user wants the first, a batch the second.

## 7. Lottery against stride

%%zh%%
**答案。** 响应时间、周转时间和切换次数：时间片为 1 时为 $q1；为 10 时为 $q10。

**原因。** 时间片短，每个作业都能立即得到响应，但每个作业都完成得更晚，切换也更多；交互式的用户想要前者，成批的计算想要后者。

## 7. 彩票调度与步长调度

EOF
    run sched_policies -l a:0:200:100,b:0:200:300 -p stride -Q 10 --csv --per-job >stride.csv
    local stride_finish lottery_finishes="" seed
    stride_finish=$(awk -F, '$2 == "b" {print $6}' stride.csv)
    for seed in 0 1 2 3 4; do
        lottery_finishes+="${lottery_finishes:+, }$(run sched_policies -l a:0:200:100,b:0:200:300 -p lottery -Q 10 -s $seed --csv --per-job | awk -F, '$2 == "b" {print $6}')"
    done
    text <<EOF
**Answer.** Under STRIDE b finishes at $stride_finish; under LOTTERY at $lottery_finishes with seeds 0 to 4.

**Why.** LOTTERY gives b three chances in four at each turn: right on average, never
exactly. STRIDE gives the job of least pass the next turn, and its pass grows by
10000/tickets: the proportion is kept exactly, the same on every run.

## 8. The kernel's own shares (measured)

**Rule, on every machine.** The kernel divides a CPU among its runnable tasks by weight:
1024 at nice 0, 335 at nice 5, so 1024, 1024 and 335 of 2383: 0.4297, 0.4297 and 0.1406.
\`SCHED_IDLE\` weighs 3 against 1024: 0.0015, next to nothing while anything else runs.

**Figures of one machine** (an AMD EPYC virtual machine of 15 cores, Linux 6.18, 2 s):
0.4295, 0.4307 and 0.1398; \`SCHED_OTHER\` 0.4988, \`SCHED_BATCH\` 0.4992, \`SCHED_IDLE\`
0.0020.

**What varies.** The times on the CPU vary with the machine's other load; the shares,
which are of the children's total, stay within a few thousandths of the rule.
%%zh%%
**答案。** 在 STRIDE 下 b 在 $stride_finish 完成；在 LOTTERY 下，种子为 0 到 4 时分别在 $lottery_finishes 完成。

**原因。** LOTTERY 每一轮给 b 四分之三的机会：平均而言是对的，却从不精确。STRIDE 把下一轮给行程最小的作业，它的行程每轮增加 10000/彩票数：比例被精确地保持，每次运行都一样。

## 8. 内核自己的份额（实测）

**规律，在任何机器上。** 内核按权重把一个 CPU 分给可运行的任务：nice 0 为 1024，nice 5 为 335，所以在 2383 中分别占 1024、1024 和 335：0.4297、0.4297 和 0.1406。\`SCHED_IDLE\` 的权重为 3，对 1024：0.0015，只要还有别的任务在运行，它几乎什么也得不到。

**一台机器上的数字**（15 核的 AMD EPYC 虚拟机，Linux 6.18，2 秒）：0.4295、0.4307 和 0.1398；\`SCHED_OTHER\` 0.4988，\`SCHED_BATCH\` 0.4992，\`SCHED_IDLE\` 0.0020。

**什么会变。** 在 CPU 上运行的时间随机器上的其他负载而变；份额是占子进程总和的比例，与规律相差不过千分之几。
EOF
    text <<'EOF'

## 9. Highest response ratio next, and weighted turnaround

%%zh%%

## 9. 高响应比优先与带权周转时间

EOF
    local hrrn=(-l a:0:4,b:1:3,c:2:5,d:3:2,e:4:4 -p hrrn)
    run sched_policies "${hrrn[@]}" --csv >hrrn.csv
    local turnaround weighted
    turnaround=$(awk -F, 'NR == 2 {print $3}' hrrn.csv)
    weighted=$(awk -F, 'NR == 2 {print $6}' hrrn.csv)
    text <<EOF
**Answer.** The trace below. At tick 4 HRRN runs b, not d, the shortest: b has waited 3
ticks for 3 of service, a ratio of 6/3 = 2.00, and d 1 tick for 2, 3/2 = 1.50. The
average turnaround is $turnaround, the average weighted turnaround $weighted.

**Why.** A job's ratio grows with its wait, the faster the shorter it is: short jobs go
first, as under SJF, but a long job that has waited long enough goes before a short one
that has just come, so that none waits for ever.

%%zh%%
**答案。** 见下面的调度过程。在时间 4，HRRN 运行 b，而不是最短的 d：b 等待了 3 个时间单位，服务时间为 3，响应比 6/3 = 2.00；d 等待 1 个时间单位，服务时间为 2，响应比 3/2 = 1.50。平均周转时间为 $turnaround，平均带权周转时间为 $weighted。

**原因。** 作业的响应比随等待时间增长，越短的作业增长得越快：短作业先运行，与 SJF 一样；但等待得足够久的长作业会排在刚到的短作业之前，因此没有作业会永远等下去。

EOF
    run sched_policies "${hrrn[@]}" -t | block
    text <<'EOF'

## 10. Weighted turnaround

%%zh%%

## 10. 带权周转时间

EOF
    run sched_policies -l a:0:4,b:1:3,c:2:5,d:3:2,e:4:4 -p fifo,sjf --csv --per-job >weighted.csv
    local d_fifo d_sjf fifo_mean sjf_mean
    d_fifo=$(awk -F, '$1 == "FIFO" && $2 == "d" {print $10}' weighted.csv)
    d_sjf=$(awk -F, '$1 == "SJF" && $2 == "d" {print $10}' weighted.csv)
    run sched_policies -l a:0:4,b:1:3,c:2:5,d:3:2,e:4:4 -p fifo,sjf --csv >averages.csv
    fifo_mean=$(awk -F, '$1 == "FIFO" {print $6}' averages.csv)
    sjf_mean=$(awk -F, '$1 == "SJF" {print $6}' averages.csv)
    text <<EOF
**Answer.** The rows below (the last column). d's weighted turnaround is $d_fifo under
FCFS and $d_sjf under SJF; the averages are $fifo_mean and $sjf_mean.

**Why.** Turnaround counts every tick a job waits the same, whatever the job's length:
d's 9 ticks of waiting under FCFS barely move an average of long jobs. Weighted
turnaround divides by the service, so that a short job kept waiting counts for more:
it measures how much longer than its own work each job took, and a policy that makes
the short jobs wait behind the long ones shows it at once.

%%zh%%
**答案。** 见下面的各行（最后一列）。d 的带权周转时间在 FCFS 下为 $d_fifo，在 SJF 下为 $d_sjf；平均值分别为 $fifo_mean 和 $sjf_mean。

**原因。** 周转时间对作业等待的每个时间单位一视同仁，不论作业长短：d 在 FCFS 下等待的 9 个时间单位对长作业的平均值影响不大。带权周转时间除以服务时间，因此被迫等待的短作业分量更重：它衡量每个作业比它自己的工作多花了多少时间，让短作业排在长作业后面等待的策略一眼就能看出来。

EOF
    block <weighted.csv
}

# The first line of every file made: what made it, and how it is made again (a comment,
# which Markdown does not show).
generated() {
    echo "<!-- Made by tools/handouts.sh from the programs: make handouts OUT=docs/exercises. -->"
}

# ---------------------------------------------------------------------------- index

index_page() {
    text <<'EOF'
# Handouts

One sheet of exercises per subject, to hand out as it stands, and a key for the teacher
beside it. The sheets hold the questions, the worksheets and the files to work from, and
nothing that gives an answer away; the keys give each answer as a value with its reason.
Both are made by the kit: `make handouts` writes them into `build/handouts/`, and
`make handouts OUT=docs/exercises` updates these copies. A test checks that every key
still says what the programs print, so a change that changes an answer is seen.

| Subject | Sheet | Key | Programs |
|---|---|---|---|
| Paging | [paging.md](paging.md) | [paging-key.md](paging-key.md) | `page_policies`, `page_faults` |
| Deadlock | [deadlock.md](deadlock.md) | [deadlock-key.md](deadlock-key.md) | `banker_sim`, `gen_state`, `lock_graph` |
| Processes | [processes.md](processes.md) | [processes-key.md](processes-key.md) | `proc_tree`, `fork_count`, `fork_tree` |
| Pipes | [pipes.md](pipes.md) | [pipes-key.md](pipes-key.md) | `pipe_relay`, `pipe_fanin`, `pipe_limits` |
| Memory | [memory.md](memory.md) | [memory-key.md](memory-key.md) | `stride_timer`, `mem_hierarchy` |
| CPU scheduling | [scheduling.md](scheduling.md) | [scheduling-key.md](scheduling-key.md) | `sched_policies`, `sched_share` |

The exact answers (the simulators, the banker, `fork_tree`, `lock_graph`) are the same
on every machine. A measured answer (page faults, pipes, timings) gives the rule that
holds everywhere, the figures of one named machine, and what makes them vary. The same
handouts in Chinese, the programs run in Chinese, are in [zh_CN](zh_CN/README.md).
%%zh%%

# 练习

每个主题一张练习，可以原样发给学生，旁边是给教师的答案。练习中有题目、练习表和所需的文件，没有任何泄露答案的东西；答案给出每个答案的值及其原因。两者都由本套件生成：`make handouts` 把它们写到 `build/handouts/`（中文写到 `build/handouts/zh_CN/`），`make handouts OUT=docs/exercises` 更新这里的副本。有一个测试检查每份答案仍与程序的输出一致，所以改变了答案的改动会被发现。

| 主题 | 练习 | 答案 | 程序 |
|---|---|---|---|
| 页面置换 | [paging.md](paging.md) | [paging-key.md](paging-key.md) | `page_policies`、`page_faults` |
| 死锁 | [deadlock.md](deadlock.md) | [deadlock-key.md](deadlock-key.md) | `banker_sim`、`gen_state`、`lock_graph` |
| 进程 | [processes.md](processes.md) | [processes-key.md](processes-key.md) | `proc_tree`、`fork_count`、`fork_tree` |
| 管道 | [pipes.md](pipes.md) | [pipes-key.md](pipes-key.md) | `pipe_relay`、`pipe_fanin`、`pipe_limits` |
| 存储 | [memory.md](memory.md) | [memory-key.md](memory-key.md) | `stride_timer`、`mem_hierarchy` |
| CPU 调度 | [scheduling.md](scheduling.md) | [scheduling-key.md](scheduling-key.md) | `sched_policies`、`sched_share` |

精确的答案（页面置换模拟程序、银行家算法、`fork_tree`、`lock_graph`）在任何机器上都一样。实测的答案（缺页、管道、计时）给出处处成立的规律、一台指明的机器上的数字，以及是什么让它们变化。程序在这里以中文运行（`OS_EXPERIMENTS_LANG=zh`）；英文的练习见[上一级文件夹](../README.md)。
EOF
}

for chinese in 0 1; do
    dir=$out
    if ((chinese)); then
        dir=$out/zh_CN
        export OS_EXPERIMENTS_LANG=zh
    fi
    mkdir -p "$dir"
    { generated; index_page; } >"$dir/README.md"
    for subject in paging deadlock processes pipes memory scheduling; do
        { generated; "${subject}_sheet"; } >"$dir/$subject.md"
        { generated; "${subject}_key"; } >"$dir/$subject-key.md"
    done
done

