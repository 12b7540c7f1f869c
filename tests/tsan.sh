#!/usr/bin/env bash
# thread_races under the thread sanitizer: the unguarded counter's race is reported, and
# no other way of guarding it, nor the buffer's correct versions, gives a report.
#   tests/tsan.sh PROGRAM      (make tsan builds it and runs this)
set -euo pipefail
program=$1
export TSAN_OPTIONS="halt_on_error=0 exitcode=0"
report() { "$program" "$@" 2>&1 >/dev/null | grep -c 'WARNING: ThreadSanitizer' || true; }
failed=0
found=$(report counter -T 2 -k 20000 -w none)
if ((found == 0)); then
    echo "tsan.sh: no report of the race of counter -w none" >&2
    failed=1
fi
for way in atomic mutex spin ticket local; do
    found=$(report counter -T 2 -k 20000 -w "$way")
    if ((found != 0)); then
        echo "tsan.sh: counter -w $way: $found reports, where none was expected" >&2
        failed=1
    fi
done
found=$(report buffer --items 2000 -v while,sem)
if ((found != 0)); then
    echo "tsan.sh: buffer -v while,sem: $found reports, where none was expected" >&2
    failed=1
fi
((failed == 0)) && echo "tsan.sh: the race of counter -w none reported, and nothing else"
exit "$failed"
