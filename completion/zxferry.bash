# bash completion for zxferry                                   -*- shell-script -*-
#
# The tables below are the whole of what is completed: the subcommands, the options of
# each, and the options that take a value (with the words offered for it). Adjust them
# when the command grows; the function itself needs no change.

_zxferry_subcommands="info convert extract add remove view play"
_zxferry_global_options="--help --version"

# Options of each subcommand, every name CLI11 gives it (completion/check-completion-tables
# compares them with `zxferry SUB --help`). `view` and `play` run the zxferry-view program.
declare -gA _zxferry_options=(
  [info]="-h --help --json --no-repair -j --jobs"
  [convert]="-h --help -o --output --to -d --directory --expand-loops --tzx-revision --geometry --deleted --from --rate --bits --level --no-repair --merge -j --jobs --strict -f --force --preview --fit --fill --crop --filter --contrast --brightness --saturation --gamma --method --dither --dither-strength --serpentine --bright --cell --paper --mono --ink --name --no-loader --palette --scale --flash --screen"
  [extract]="-h --help -d --directory --as --expand-loops --from -j --jobs --strict -f --force"
  [add]="-h --help --new --geometry --name --start -j --jobs --strict -f --force"
  [remove]="-h --help --compact"
  [view]="-h --help --keys"
  [play]="-h --help"
)

# Options that take a value: the words to offer, or "@file" / "@dir" for a path, or
# "" for a free value (a name, a number).
declare -gA _zxferry_values=(
  [-o]="@file"
  [--output]="@file"
  [--to]="tap tzx trd scl fdi hobeta wav csw pzx scr mlt img png bmp gif"
  [-d]="@dir"
  [--directory]="@dir"
  [--as]="hobeta raw tap"
  [--from]="tap tzx trd scl fdi hobeta"
  [-j]=""
  [--jobs]=""
  [--tzx-revision]="1.01 1.20"
  [--rate]=""
  [--bits]="8 16"
  [--level]=""
  [--geometry]="80x2 80x1 40x2 40x1"
  [--name]=""
  [--dither-strength]=""
  [--contrast]=""
  [--brightness]=""
  [--saturation]=""
  [--gamma]=""
  [--start]=""
  [--preview]="@file"
  [--crop]=""
  [--filter]="lanczos area"
  [--method]="search classic"
  [--dither]="adaptive none ordered bayer2 bayer4 bayer8 floyd-steinberg atkinson burkes jarvis-judice-ninke stucki sierra cell auto"
  [--bright]="auto on off prefer-bright prefer-half-bright"
  [--cell]="8x8 8x4 8x2 8x1"
  [--paper]="0 1 2 3 4 5 6 7"
  [--ink]="0 1 2 3 4 5 6 7"
  [--palette]="emulator display"
  [--scale]=""
  [--flash]="0 1 gif"
  [--screen]=""
  [--keys]=""
)

_zxferry()
{
  local cur prev words cword
  if declare -F _init_completion >/dev/null; then
    _init_completion || return
  else
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    words=("${COMP_WORDS[@]}")
    cword=$COMP_CWORD
  fi

  # The subcommand is the first word after the command that is not an option.
  local sub="" i
  for ((i = 1; i < cword; i++)); do
    case ${words[i]} in
      -*) ;;
      *) sub=${words[i]}; break ;;
    esac
  done

  if [[ -z $sub ]]; then
    COMPREPLY=($(compgen -W "$_zxferry_subcommands $_zxferry_global_options" -- "$cur"))
    return
  fi

  if [[ -v "_zxferry_values[$prev]" ]]; then
    case ${_zxferry_values[$prev]} in
      @file) COMPREPLY=($(compgen -f -- "$cur")) ;;
      @dir)  COMPREPLY=($(compgen -d -- "$cur")) ;;
      "")    COMPREPLY=() ;;
      *)     COMPREPLY=($(compgen -W "${_zxferry_values[$prev]}" -- "$cur")) ;;
    esac
    return
  fi

  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "${_zxferry_options[$sub]}" -- "$cur"))
    return
  fi
  COMPREPLY=($(compgen -f -- "$cur"))
}

complete -o filenames -o bashdefault -F _zxferry zxferry
