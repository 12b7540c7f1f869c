#!/bin/sh
# After a message is added or changed: the template made again, and each catalog merged
# with it (new messages untranslated, changed ones fuzzy), for a translator to finish.
set -eu
cd "$(dirname "$0")"
./template.sh os-experiments.pot
for catalog in zh_CN.po en.po; do
    msgmerge --quiet --update --no-wrap --no-location --backup=none "$catalog" os-experiments.pot
done
msgfmt --check --statistics -o /dev/null zh_CN.po
msgfmt --check --statistics -o /dev/null en.po
