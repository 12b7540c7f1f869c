#!/usr/bin/env bash
# Writes the handouts: for each subject a student sheet, SUBJECT.md, and the teacher's key,
# SUBJECT-key.md, into OUT. Every exact answer of a key (the simulators, the banker,
# fork_tree, lock_graph) is taken from the programs in BIN as they run now; a measured
# answer gives the rule that holds on every machine, the figures of one named machine and
# what makes them vary, which no run here changes.
#   tools/handouts.sh BIN OUT      e.g. tools/handouts.sh build/bin build/handouts
set -euo pipefail
export LC_ALL=C.UTF-8 # sort and awk alike on every machine

if (($# != 2)); then
    echo "usage: tools/handouts.sh BIN OUT" >&2
    exit 2
fi
bin=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

for program in page_policies banker_sim gen_state lock_graph fork_tree proc_tree fork_count; do
    [[ -x $bin/$program ]] || {
        echo "handouts.sh: no $program in $bin (make programs first)" >&2
        exit 1
    }
done

# A program's output as the sheets and keys quote it, in a block of its own. The lock
# files' device and inode, and process IDs, differ from run to run: they are masked.
block() {
    echo '```text'
    sed -e 's/device [0-9a-f]*:[0-9a-f]*, inode [0-9]*/device D, inode I/' \
        -e 's/device [0-9a-f]*:[0-9a-f]*, inodes [0-9, ]*/device D, inodes I/'
    echo '```'
}
run() { "$bin/$1" "${@:2}"; }
# The number of faults of a page_policies trace, from its result line.
faults_of() { sed -n 's/.*中断 \([0-9]*\) 次.*/\1/p' "$1"; }

# ---------------------------------------------------------------------------- paging

paging_sheet() {
    cat <<'EOF'
# Paging: replacement policies and the kernel's own faults

*Aim:* to replay page replacement by hand, compare the policies, and see what a page
fault costs the kernel. *Time:* about 90 minutes. The commands run from the top folder
of the kit after `make demo`; installed, leave out `build/bin/`.

## 1. LRU by hand

Three frames, the references 1 2 3 1 4 1 2 5. For each reference give hit or fault
(命中 or 缺页), the page evicted (调出) and the pages in memory after it, least
recently used first; then the number of faults and the fault rate.

EOF
    run page_policies -a 1,2,3,1,4,1,2,5 -p lru -f 3 -q | block
    cat <<'EOF'

## 2. FIFO on a string of your own

Fill in the worksheet of FIFO with 3 frames on the string at its head.

EOF
    run page_policies -n 16 -m 6 -s 11 -p fifo -f 3 -q | block
    cat <<'EOF'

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

EOF
    run page_policies -a 3,2,5,1,2,4,3,1,5,2,3,1,5 -p clock -f 3 -q | block
    cat <<'EOF'

## 6. What a fault costs

Run `build/bin/page_faults` and read its table and the lines under it. Why does the first
write to a fresh page cost so many times the second? Why does a child that only reads its
parent's memory after `fork` take almost no faults, and one that writes take one a page?
Why does reading a file of 25600 pages take so few faults? Run it three times: which
figures stay the same, and which change?
EOF
}

paging_key() {
    cat <<'EOF'
# Paging: the key

Made by `tools/handouts.sh` from the programs themselves; `make handouts` makes it again.

## 1. LRU by hand

EOF
    run page_policies -a 1,2,3,1,4,1,2,5 -p lru -f 3 -t >lru.txt
    local faults rate
    faults=$(faults_of lru.txt)
    rate=$(sed -n 's/.*缺页率：\([0-9.]*\)%.*/\1/p' lru.txt)
    cat <<EOF
**Answer.** $faults faults in 8 references, a fault rate of $rate%. The evictions: 2 at
the fifth reference (page 4), 3 at the seventh (page 2), 4 at the eighth (page 5).

**Why.** Each fault evicts the page whose last use lies furthest back: at the fifth
reference 1 has just been used, so 2 is the oldest.

EOF
    block <lru.txt
    cat <<'EOF'

## 2. FIFO on a string of your own

EOF
    run page_policies -n 16 -m 6 -s 11 -p fifo -f 3 -t >fifo.txt
    faults=$(faults_of fifo.txt)
    cat <<EOF
**Answer.** $faults faults in 16 references; every eviction is the page loaded earliest,
whatever its use since.

EOF
    block <fifo.txt
    cat <<'EOF'

## 3. Belady's anomaly

EOF
    run page_policies -a 1,2,3,4,1,2,5,1,2,3,4,5 -f 1-7 --csv >belady.csv
    local fifo3 fifo4 clock3 clock4
    fifo3=$(awk -F, '$1 == 3 {print $2}' belady.csv)
    fifo4=$(awk -F, '$1 == 4 {print $2}' belady.csv)
    clock3=$(awk -F, '$1 == 3 {print $8}' belady.csv)
    clock4=$(awk -F, '$1 == 4 {print $8}' belady.csv)
    cat <<EOF
**Answer.** FIFO faults $fifo3 times with 3 frames and $fifo4 times with 4; CLOCK too
($clock3 and $clock4). LRU, MRU and OPT never fault more with more frames.

**Why.** LRU, MRU and OPT are stack algorithms: the pages that n frames hold at any
moment are always among those that n + 1 frames hold, so every hit with n frames is a hit
with n + 1. FIFO and CLOCK choose by the order of loading, which more frames change.

EOF
    block <belady.csv
    cat <<'EOF'

## 4. How far from the optimum?

EOF
    run page_policies -p lru,opt -f 1-128 --csv "$root/examples/big/4_big.in" >big.csv
    local within worst
    within=$(awk -F, 'NR > 1 && 100 * ($2 - $3) / 114513 > 2 {last = $1} END {print last + 1}' big.csv)
    worst=$(awk -F, 'NR > 1 && $2 / $3 > best {best = $2 / $3; at = $1}
                     END {printf "%d frames, %.2f times", at, best}' big.csv)
    cat <<EOF
**Answer.** (a) From $within frames on: at $((within - 1)) the rates (in per cent of the 114513
references) still differ by more than 2 points, from $within on by 2 or less. (b) At $worst
as many faults as OPT.

**Why.** With few frames both fault on nearly every reference, and with many both keep
the working set and fault only when it drifts; between, OPT keeps exactly the pages
needed next while LRU, which sees only the past, evicts pages of the working set that
come back soon. The gap is widest as the frames reach the working set's 48 pages.
EOF
    echo
    awk -F, -v at="$within" 'NR == 1 || $1 % 8 == 0 || $1 == at - 1 || $1 == at' big.csv | block
    cat <<'EOF'

## 5. Second chance, with more bits

EOF
    run page_policies -a 3,2,5,1,2,4,3,1,5,2,3,1,5 -p clock -f 3 -b 1 -t >clock1.txt
    run page_policies -a 3,2,5,1,2,4,3,1,5,2,3,1,5 -p clock -f 3 -b 2 -t >clock2.txt
    local changed one two
    changed=$(paste -d'|' <(awk 'NR > 3 && $1 ~ /^[0-9]+$/ {print $1, $4}' clock1.txt) \
        <(awk 'NR > 3 && $1 ~ /^[0-9]+$/ {print $4}' clock2.txt) |
        awk -F'|' '{split($1, a, " "); if (a[2] != $2) printf "%sreference %s: %s with one bit, %s with two", sep, a[1], a[2], $2; if (a[2] != $2) sep = "; "}')
    one=$(faults_of clock1.txt)
    two=$(faults_of clock2.txt)
    cat <<EOF
**Answer.** $one faults with one bit, $two with two. The evictions that change: $changed
("-" is a hit).

**Why.** With one bit a counter says only whether the page was used since the hand last
passed it. With two it also says how many times the hand has passed since: a page the
hand has counted down twice is evicted before one counted down once, where one bit sees
both as 0 and takes whichever the hand reaches first. More bits matter only on strings
where pages are used between two passes of the hand, that is with faults and hits
interleaved; on most short strings the victims are the same.

One bit:

EOF
    block <clock1.txt
    echo
    echo "Two bits:"
    echo
    block <clock2.txt
    cat <<'EOF'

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
EOF
}

# ---------------------------------------------------------------------------- deadlock

deadlock_files() {
    run gen_state --seed 21 --safe --no-command >state.txt
    run gen_state --seed 5 --requests 6 --answers requests.txt --no-command >session.txt
    run gen_state --seed 8 --detect --deadlocked 3 --no-command >detect.txt
}

deadlock_sheet() {
    deadlock_files
    cat <<'EOF'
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

EOF
    block <state.txt
    cat <<'EOF'

## 2. Requests

In the state below (`session.txt`) the processes make these requests, in order. For each:
granted, made to wait, refused as unsafe, or refused as beyond its need? Give Available
after each one that is granted.

EOF
    block <session.txt
    echo
    awk 'BEGIN {RS = ""} {print}' requests.txt | awk '
        $1 == 1 {getline p; getline amounts; n++; printf "%d. P%s asks for %s\n", n, p, amounts}'
    cat <<'EOF'

## 3. Detection

In the state below (`detect.txt`) the second matrix is what each process is waiting for
now, not its maximum claim. Which processes are deadlocked? Give the steps of the search.

EOF
    block <detect.txt
    cat <<'EOF'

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
(ofd locks; a deadlock is broken by ending the process whose request closed it).

EOF
    run lock_graph -s 7 -n 10 -k ofd --recover -q | block
    cat <<'EOF'

## 8. The kernel's limit

How long a cycle of posix locks does the kernel refuse on this machine? Run
`build/bin/lock_graph --probe`. Why is there a limit at all?
EOF
}

# The banker's search, step by step, from banker_sim's narration.
safety_steps() {
    awk '/进程P[0-9]+已分配资源/ {match($0, /P[0-9]+/); p = substr($0, RSTART, RLENGTH)}
         /目前可用资源:/ && p != "" {sub(/.*目前可用资源:/, ""); sub(/ *$/, "");
                                    printf "- %s finishes: work %s\n", p, $0; p = ""}'
}

# The detection search, step by step, from banker_sim --detect's narration.
detection_steps() {
    awk '/进程P[0-9]+的请求可以满足/ {match($0, /P[0-9]+/); p = substr($0, RSTART, RLENGTH)}
         /目前可用资源:/ && p != "" {sub(/.*目前可用资源:/, ""); sub(/ *$/, "");
                                    printf "- %s can have what it waits for: work %s\n", p, $0; p = ""}'
}

deadlock_key() {
    deadlock_files
    cat <<'EOF'
# Deadlock: the key

Made by `tools/handouts.sh` from the programs themselves; `make handouts` makes it again.

## 1. Is it safe?

EOF
    run banker_sim state.txt </dev/null >safety.txt
    local sequence need
    sequence=$(sed -n 's/^安全序列为:\(.*\) *$/\1/p' safety.txt | sed 's/ *$//')
    need=$(awk '/^需求矩阵:/ {on = 1; next} on && NF == 0 {exit} on {sub(/ *$/, ""); print "    " $0}' safety.txt)
    cat <<EOF
**Answer.** Safe, with the safe sequence $sequence. Need = Max - Allocation:

$need

The search, taking at each pass the first process whose need the work vector meets,
starting from Available:

EOF
    safety_steps <safety.txt
    cat <<'EOF'

**Why.** A state is safe when some order lets every process obtain its whole need and
finish, returning what it holds. Other safe sequences may exist; any one shows safety.

## 2. Requests

EOF
    run banker_sim session.txt <requests.txt >requests_run.txt
    awk '/进程P[0-9]+请求资源:/ {sub(/.*进程/, ""); sub(/请求资源:/, " asks for "); sub(/ *$/, ""); asked = $0}
         /^可用资源向量:/ && asked != "" {sub(/^可用资源向量:/, ""); sub(/ *$/, ""); left = $0}
         /请求成功/ {printf "%d. %s: granted; Available %s\n", ++n, asked, left; asked = ""}
         /需等待/ {printf "%d. %s: made to wait (more than is available)\n", ++n, asked; asked = ""}
         /请求失败/ {printf "%d. %s: refused as unsafe (rolled back)\n", ++n, asked; asked = ""}
         /超过其最大需求量/ {printf "%d. %s: refused, beyond its need\n", ++n, asked; asked = ""}' \
        requests_run.txt
    cat <<'EOF'

**Why.** The banker first compares the request with the process's need (beyond it: an
error), then with Available (beyond it: the process waits), then grants it on trial and
runs the safety check: if no safe sequence remains, the trial is rolled back.

## 3. Detection

EOF
    run banker_sim --detect detect.txt >detect_run.txt
    local deadlocked
    deadlocked=$(sed -n 's/^死锁进程为:\(.*\)$/\1/p' detect_run.txt | sed 's/ *$//')
    cat <<EOF
**Answer.** Deadlocked: $deadlocked.

The search: a process that holds nothing is set aside first; then each pass takes the
first process whose request the work vector meets, and adds what it holds:

EOF
    detection_steps <detect_run.txt
    cat <<'EOF'

**Why.** The processes whose requests no order of releases can ever meet are deadlocked:
each waits for units that only the others, also waiting, hold.

## 4. The textbook's example

EOF
    run banker_sim --detect >textbook.txt
    run banker_sim --detect "$root/examples/banker/detection_deadlock.txt" >textbook_stuck.txt
    local stuck
    stuck=$(sed -n 's/^死锁进程为:\(.*\)$/\1/p' textbook_stuck.txt | sed 's/ *$//')
    cat <<EOF
**Answer.** The textbook's state is free of deadlock ("$(tail -1 textbook.txt)"): every
process can be given what it waits for in turn.

EOF
    detection_steps <textbook.txt
    cat <<EOF

With P3's one more unit of the third kind, $stuck are deadlocked:

EOF
    detection_steps <textbook_stuck.txt
    cat <<'EOF'

**Why.** After the processes that can go on have returned what they hold, what is left
meets none of the others' requests: each of them waits for units that only the others,
also waiting, hold.

## 5. A real deadlock

EOF
    run lock_graph -A a+1,b+2,a+2,b+1 >posix.txt
    run lock_graph -k ofd -A a+1,b+2,a+2,b+1 >ofd.txt
    cat <<'EOF'
**Answer.** After a+1 and b+2 no process waits; after a+2, a waits for b (byte 2). With
posix locks the kernel refuses b+1 at once (EDEADLK, "Resource deadlock avoided"), so b
never waits and no cycle forms. With ofd locks the kernel checks nothing: b waits for a,
and a → b → a is a deadlock that only the program finds.

EOF
    block <posix.txt
    echo
    block <ofd.txt
    cat <<'EOF'

**Why.** Before it blocks a posix request, the kernel follows from the asker the process
each waiter is recorded as waiting for; meeting the asker again means a cycle. An ofd
lock belongs to an open file description, not to a process, and the kernel does not
follow those.

## 6. Recovery and prevention

EOF
    run lock_graph -k ofd --recover -A a+1,b+2,a+2,b+1 >recover.txt
    run lock_graph -k ofd --ordered -A a+1,b+2,a+2,b+1 >ordered.txt
    cat <<'EOF'
**Answer.** Recovery ends b, whose request closed the cycle; its locks go with it, and a
gets byte 2 at once. Ordering makes each process ask in increasing order of resource: b
asks for 1 before 2, so it waits for a at its first request while it holds nothing, and
no cycle can form: the script ends with b waiting for a, which gets what it asks for.

EOF
    block <recover.txt
    echo
    block <ordered.txt
    cat <<'EOF'

**Why.** A cycle needs each process to hold one resource while it asks for another that
the next holds. If every process asks in one global order, the one holding the highest
resource of a would-be cycle can never ask for a lower one.

## 7. A random script

EOF
    run lock_graph -s 7 -n 10 -k ofd --recover >random.txt
    cat <<'EOF'
**Answer.** The run, step by step (a line "deferred" means the process waits and its
later actions wait with it):

EOF
    block <random.txt
    cat <<'EOF'

## 8. The kernel's limit (measured)

**Rule, on every machine.** The kernel follows at most a fixed number of waiters
(MAX_DEADLK_ITERATIONS in fs/locks.c) before it gives up and lets the request wait, so
that a request does not cost a walk of unbounded length: a cycle of posix locks longer
than that stands, and no cycle of ofd or flock locks is ever refused.

**Figures of one machine** (Linux 6.18): cycles of up to 12 processes are refused, a
cycle of 13 stands.

**What varies.** The limit is a constant of the kernel, the same from run to run on one
kernel; another kernel version may have another.
EOF
}

# ---------------------------------------------------------------------------- processes

processes_sheet() {
    cat <<'EOF'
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
adopts each orphan (a is the program itself, and adopts every orphan).

EOF
    run fork_tree -s 12 -n 10 -q | block
    cat <<'EOF'

## 4. Name the actions

Each tree below came from the one before by one action: a fork (P+C), an exit (P-) or a
wait that reaps a zombie child (P<C). Name each.

EOF
    run fork_tree -s 19 -n 8 -t | block
    cat <<'EOF'

## 5. Only leaves exit

In the simpler model where only a process without children exits, can an orphan ever be
made? Fill in this worksheet, then say.

EOF
    run fork_tree -L -s 5 -n 12 -q --final | block
    cat <<'EOF'

## 6. Who adopts an orphan?

After `a+b,b+c,c+d,d-,c-`, who is d's parent, and who can reap it? Then again with
`-R`, where an orphan goes to its nearest living ancestor (as under a child subreaper)
instead of to a. Check with `build/bin/fork_tree -A a+b,b+c,c+d,d-,c-` and the same with
`-R`.
EOF
}

processes_key() {
    cat <<'EOF'
# Processes: the key

Made by `tools/handouts.sh` from the programs themselves; `make handouts` makes it again.
Process IDs differ from run to run: they are shown here as N.

## 1. Who prints what

EOF
    # On a terminal standard output is line-buffered: script(1) gives the run one.
    script -qec "$bin/proc_tree" /dev/null </dev/null | tr -d '\r' >terminal.txt
    run proc_tree >file.txt
    local lines file_lines by_process twice
    lines=$(wc -l <terminal.txt)
    file_lines=$(wc -l <file.txt)
    by_process=$(sed -n 's/^\[info-\([A-D]\)\].*/\1/p' terminal.txt | sort | uniq -c |
        awk '{printf "%s%s %d", sep, $2, $1; sep = ", "}')
    twice=$(sed -E 's/[0-9]{2,}/N/g' file.txt | sort | uniq -d | sed 's/ *$//' |
        awk '{printf "%s\"%s\"", sep, $0; sep = ", "}')
    cat <<EOF
**Answer.** On a terminal $lines lines, each once ($by_process). Into a file $file_lines:
$twice twice.

**Why.** On a terminal standard output is line-buffered, and every line is written as it
is printed. Into a file it is block-buffered: a process's lines wait in its buffer until
it ends, and a child created while its parent has lines pending gets a copy of them and
writes them again when it ends. Which process's lines come first varies with the
scheduler.

The lines into a file, each with its count (process IDs as N):

EOF
    sed -E 's/[0-9]{2,}/N/g' file.txt | sort | uniq -c | block
    cat <<'EOF'

## 2. Private copies

EOF
    local count
    count=$(run fork_count | grep -c 'count=1' || true)
    cat <<EOF
**Answer.** $count lines say count=1. After \`fork\` each process has its own copy of the
parent's memory, the counter included: each adds 1 to its own 0.

## 3. Draw the trees

EOF
    run fork_tree -s 12 -n 10 | block
    cat <<'EOF'

**Why.** An exited process stays a zombie until its parent waits for it; its children
are adopted by a, which stands for init here.

## 4. Name the actions

EOF
    local script
    script=$(run fork_tree -s 19 -n 8 | sed -n 's/^Script: //p')
    echo "**Answer.** The script: \`$script\`. The run:"
    echo
    run fork_tree -s 19 -n 8 | block
    cat <<'EOF'

## 5. Only leaves exit

EOF
    run fork_tree -L -s 5 -n 12 >leaves.txt
    cat <<'EOF'
**Answer.** No orphan is ever made: a process exits only when it has no children, alive
or zombie, so none is left without its parent. Zombies still are, until their parent
reaps them.

EOF
    block <leaves.txt
    cat <<'EOF'

## 6. Who adopts an orphan?

EOF
    run fork_tree -A a+b,b+c,c+d,d-,c- | tail -5 >default.txt
    run fork_tree -R -A a+b,b+c,c+d,d-,c- | tail -5 >reparent.txt
    cat <<'EOF'
**Answer.** Without `-R`, d (a zombie) is adopted by a when c exits, and only a can reap
it. With `-R`, d goes to b, its nearest living ancestor, and b can reap it.

EOF
    block <default.txt
    echo
    block <reparent.txt
    cat <<'EOF'

**Why.** The kernel gives an orphan to the nearest ancestor that has made itself a child
subreaper, else to init; with `-R` every process of the script is one.
EOF
}

# ---------------------------------------------------------------------------- pipes

pipes_sheet() {
    cat <<'EOF'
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
EOF
}

pipes_key() {
    cat <<'EOF'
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
nothing: a record may be split by another writer's, and a reader that takes more at a
time does not change the writers' side.

**Figures.** Four writers, 200 records each: 512 and 4096 bytes never torn; 4097 bytes
342 of 800 torn, 8192 bytes 405, 65536 bytes 776.

**What varies.** How many of the larger records are torn varies from run to run and with
the machine's load; that none within PIPE_BUF is torn does not.

## 5. A reader that has gone

**Rule.** A write to a pipe with no reader sends the writer SIGPIPE, which ends it
(status 141 to a shell); with SIGPIPE ignored, the write fails with EPIPE instead.

**Figures.** As the rule, on every run.

**What varies.** Nothing.
EOF
}

# ---------------------------------------------------------------------------- memory

memory_sheet() {
    cat <<'EOF'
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
EOF
}

memory_key() {
    cat <<'EOF'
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
EOF
}

# ---------------------------------------------------------------------------- index

index_page() {
    cat <<'EOF'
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

The exact answers (the simulators, the banker, `fork_tree`, `lock_graph`) are the same
on every machine. A measured answer (page faults, pipes, timings) gives the rule that
holds everywhere, the figures of one named machine, and what makes them vary.
EOF
}

index_page >"$out/README.md"
for subject in paging deadlock processes pipes memory; do
    "${subject}_sheet" >"$out/$subject.md"
    "${subject}_key" >"$out/$subject-key.md"
done
