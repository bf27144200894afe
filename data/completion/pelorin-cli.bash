# bash completion for pelorin-cli
_pelorin_cli() {
  local cur prev
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD-1]}
  if [ "$COMP_CWORD" -eq 1 ]; then
    COMPREPLY=($(compgen -W "list compare extract catalog help --help --version" -- "$cur"))
    return
  fi
  case ${COMP_WORDS[1]} in
    list)
      case $prev in
        --before|--behind|--exclude-from) COMPREPLY=($(compgen -f -- "$cur")); return ;;
        -o|--output) COMPREPLY=($(compgen -f -- "$cur")); return ;;
        --settings) COMPREPLY=($(compgen -d -- "$cur")); return ;;
        --threads|--depth|--exclude) return ;;
      esac
      if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "--txt --csv --path-form --name-only --dates --no-dates --ext --no-ext
          --archives --no-archives --before --no-before --behind --no-behind --output --depth --all-levels --exclude
          --exclude-from --exclude-litter --one-file-system --skip-unreadable --threads --quiet
          --settings --no-settings --help" -- "$cur"))
      else
        COMPREPLY=($(compgen -d -- "$cur"))
      fi
      ;;
    compare)
      if [ "$COMP_CWORD" -eq 2 ]; then
        COMPREPLY=($(compgen -W "both only --help" -- "$cur"))
      else
        COMPREPLY=($(compgen -f -- "$cur"))
      fi
      ;;
    extract)
      [ "$COMP_CWORD" -eq 3 ] && return
      COMPREPLY=($(compgen -f -- "$cur"))
      ;;
    catalog)
      if [ "$COMP_CWORD" -eq 2 ]; then
        COMPREPLY=($(compgen -W "add import volumes remove search missing duplicates export --catalog --help" -- "$cur"))
      else
        COMPREPLY=($(compgen -f -- "$cur"))
      fi
      ;;
    help)
      [ "$COMP_CWORD" -eq 2 ] && COMPREPLY=($(compgen -W "list compare extract catalog" -- "$cur"))
      ;;
  esac
}
complete -o filenames -F _pelorin_cli pelorin-cli
