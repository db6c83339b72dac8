#!/usr/bin/env bash
# Every vantrelctl command and option that `vantrelctl --help` lists is
# documented in the manual page and offered by the bash completion, so neither
# falls behind when a command is added.
#
#   docs-cover-commands.sh VANTRELCTL SOURCE_DIR
set -euo pipefail
vantrelctl=$1
page=$2/packaging/man/vantrelctl.1
completion=$2/packaging/vantrelctl.bash-completion
status=0
miss() { echo "MISSING: $*"; status=1; }

help=$(QT_QPA_PLATFORM=offscreen "$vantrelctl" --help)
# The command lines: between "Commands:" and the next empty line; the usage
# is the part before the summary column.
usages=$(awk '/^Commands:/ {on = 1; next} on && /^$/ {exit} on' <<<"$help" |
         sed -E 's/^  //; s/ {2,}.*$//')
[ -n "$usages" ] || { echo "no commands in: $help"; exit 1; }

while read -r usage; do
  name=${usage%% *}
  roff_name=${name//-/\\-}
  # The page's entry for the command: from its ".B name" to the next command's
  # comment marker.
  section=$(awk -v head=".B $roff_name" 'index($0, head) == 1 {on = 1} on && /^\.\\" ---/ {exit} on' "$page")
  [ -n "$section" ] || { miss "vantrelctl.1 has no entry for '$name'"; continue; }
  grep -qw -- "$name" <<<"$(sed -n 's/^ *local commands="\(.*\)"/\1/p' "$completion")" ||
    miss "the completion does not offer '$name'"
  block=$(awk -v head="        $name)" '$0 == head {on = 1} on {print} on && /^            ;;$/ {exit}' "$completion")
  [ -n "$block" ] || miss "the completion has no case for '$name'"
  for option in $(grep -oE -- '--[a-z][a-z-]*' <<<"$usage" | sort -u); do
    grep -qF -- "${option//-/\\-}" <<<"$section" || miss "vantrelctl.1 does not describe $name $option"
    grep -qF -- "$option" <<<"$block" || miss "the completion does not offer $name $option"
  done
done <<<"$usages"
echo "checked: $(wc -l <<<"$usages") commands"
exit $status
