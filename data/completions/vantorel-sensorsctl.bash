# bash completion for vantorel-sensorsctl
_vantorel_sensorsctl() {
  local cur prev words cword
  if declare -F _init_completion >/dev/null; then
    _init_completion || return
  else
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD - 1]}
    words=("${COMP_WORDS[@]}")
    cword=$COMP_CWORD
  fi

  local commands="snapshot record history samples call report sign verify metrics"
  local command="" i positional=0
  for ((i = 1; i < cword; i++)); do
    if [[ -z $command ]]; then
      case ${words[i]} in
        -*) ;;
        *) command=${words[i]} ;;
      esac
    elif [[ ${words[i]} != -* ]]; then
      case ${words[i - 1]} in
        --identifier | --team | --cert | --key | --chain | --trust | --since | --until | --format | --textfile) ;;
        *) positional=$((positional + 1)) ;;
      esac
    fi
  done

  if [[ -z $command ]]; then
    if [[ $cur == -* ]]; then
      COMPREPLY=($(compgen -W "--help --version" -- "$cur"))
    else
      COMPREPLY=($(compgen -W "$commands" -- "$cur"))
    fi
    return
  fi

  case $command in
    call)
      if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "--help" -- "$cur"))
      elif ((positional == 0)); then
        COMPREPLY=($(compgen -W "app widgets" -- "$cur"))
      elif ((positional == 1)); then
        COMPREPLY=($(compgen -W "Version ReadSensors ReadActivationLock ReleaseVersion" -- "$cur"))
      fi
      ;;
    history)
      case $prev in
        --since | --until) return ;;
        --format)
          COMPREPLY=($(compgen -W "csv jsonl" -- "$cur"))
          return
          ;;
      esac
      COMPREPLY=($(compgen -W "--since --until --format --stats --help" -- "$cur"))
      ;;
    report)
      if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "--help" -- "$cur"))
      else
        COMPREPLY=($(compgen -f -- "$cur"))
      fi
      ;;
    sign)
      case $prev in
        --identifier | --team) return ;;
        --cert | --key | --chain)
          COMPREPLY=($(compgen -f -- "$cur"))
          return
          ;;
      esac
      if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "--identifier --team --cert --key --chain --help" -- "$cur"))
      else
        COMPREPLY=($(compgen -f -- "$cur"))
      fi
      ;;
    verify)
      if [[ $prev == --trust ]]; then
        COMPREPLY=($(compgen -d -- "$cur"))
      elif [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "--trust --help" -- "$cur"))
      else
        COMPREPLY=($(compgen -f -- "$cur"))
      fi
      ;;
    metrics)
      if [[ $prev == --textfile ]]; then
        COMPREPLY=($(compgen -d -- "$cur"))
      elif [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "--textfile --help" -- "$cur"))
      fi
      ;;
    *)
      [[ $cur == -* ]] && COMPREPLY=($(compgen -W "--help" -- "$cur"))
      ;;
  esac
}
complete -F _vantorel_sensorsctl vantorel-sensorsctl
