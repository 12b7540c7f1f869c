#!/bin/sh
# Writes the kit's message template to $1 (default po/os-experiments.pot) from every
# program's sources: the messages marked _() and N_(), in the order they appear, without
# source lines (so that the template changes only when a message does).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/po/os-experiments.pot}
case $out in /*) ;; *) out=$PWD/$out ;; esac # a path from where it was called
cd "$root"
{
echo "# Made by po/template.sh from the sources' messages: po/update.sh makes it again."
find common paging banker process pipes timing tools sched sync disk memory -name '*.cpp' -o -name '*.h' 2>/dev/null |
    LC_ALL=C sort |
    xgettext --files-from=- --from-code=UTF-8 --language=C++ --keyword=_ --keyword=N_ \
        --no-location --no-wrap --package-name=os-experiments \
        --msgid-bugs-address=maintainers@os-experiments.invalid --output=- |
    sed -e '/^"POT-Creation-Date:/d' \
        -e 's/^"Content-Type: text\/plain; charset=CHARSET/"Content-Type: text\/plain; charset=UTF-8/' \
        -e '1,/^$/{/^# SOME DESCRIPTIVE TITLE/d;/^# Copyright (C) YEAR/d;/^# This file is distributed/d;/^# FIRST AUTHOR/d;/^#$/d;}'
} >"$out"
