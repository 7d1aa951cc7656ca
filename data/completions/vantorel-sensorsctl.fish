# fish completion for vantorel-sensorsctl
set -l commands snapshot record history samples call report sign verify metrics

complete -c vantorel-sensorsctl -f
complete -c vantorel-sensorsctl -n "not __fish_seen_subcommand_from $commands" -s h -l help -d 'Print help and exit'
complete -c vantorel-sensorsctl -n "not __fish_seen_subcommand_from $commands" -l version -d 'Print the version and exit'
complete -c vantorel-sensorsctl -n "not __fish_seen_subcommand_from $commands" -a snapshot -d 'Print one snapshot as JSON'
complete -c vantorel-sensorsctl -n "not __fish_seen_subcommand_from $commands" -a record -d 'Read one snapshot and keep it in the history'
complete -c vantorel-sensorsctl -n "not __fish_seen_subcommand_from $commands" -a history -d 'Print the readings kept in the history'
complete -c vantorel-sensorsctl -n "not __fish_seen_subcommand_from $commands" -a samples -d 'List every temperature sample and SMC key'
complete -c vantorel-sensorsctl -n "not __fish_seen_subcommand_from $commands" -a call -d 'Call the agent and print its reply'
complete -c vantorel-sensorsctl -n "not __fish_seen_subcommand_from $commands" -a report -d 'Parse system_profiler output'
complete -c vantorel-sensorsctl -n "not __fish_seen_subcommand_from $commands" -a sign -d 'Sign a client program'
complete -c vantorel-sensorsctl -n "not __fish_seen_subcommand_from $commands" -a verify -d "Show a client program's code identity"
complete -c vantorel-sensorsctl -n "not __fish_seen_subcommand_from $commands" -a metrics -d "Print one snapshot in Prometheus' text format"

complete -c vantorel-sensorsctl -n "__fish_seen_subcommand_from call; and not __fish_seen_subcommand_from app widgets" -a 'app widgets' -d 'Agent socket'
complete -c vantorel-sensorsctl -n "__fish_seen_subcommand_from call; and __fish_seen_subcommand_from app widgets" -a 'Version ReadSensors ReadActivationLock ReleaseVersion' -d 'Method'
complete -c vantorel-sensorsctl -n "__fish_seen_subcommand_from report" -F
complete -c vantorel-sensorsctl -n "__fish_seen_subcommand_from sign" -l identifier -x -d 'Signing identifier'
complete -c vantorel-sensorsctl -n "__fish_seen_subcommand_from sign" -l team -x -d 'Team identifier'
complete -c vantorel-sensorsctl -n "__fish_seen_subcommand_from sign" -l cert -r -F -d 'Leaf certificate (PEM)'
complete -c vantorel-sensorsctl -n "__fish_seen_subcommand_from sign" -l key -r -F -d 'Private key of the leaf (PEM)'
complete -c vantorel-sensorsctl -n "__fish_seen_subcommand_from sign" -l chain -r -F -d 'Intermediate certificates (PEM)'
complete -c vantorel-sensorsctl -n "__fish_seen_subcommand_from sign verify" -F
complete -c vantorel-sensorsctl -n "__fish_seen_subcommand_from verify" -l trust -x -a '(__fish_complete_directories)' -d 'Folder of anchor certificates'
complete -c vantorel-sensorsctl -n "__fish_seen_subcommand_from history" -l since -x -d 'From this time or this long ago (90s, 10m, 2h, 7d)'
complete -c vantorel-sensorsctl -n "__fish_seen_subcommand_from history" -l until -x -d 'Up to this time or this long ago'
complete -c vantorel-sensorsctl -n "__fish_seen_subcommand_from history" -l format -x -a 'csv jsonl' -d 'Output format'
complete -c vantorel-sensorsctl -n "__fish_seen_subcommand_from history" -l stats -d 'Add the lowest and highest of each value'
complete -c vantorel-sensorsctl -n "__fish_seen_subcommand_from metrics" -l textfile -x -a '(__fish_complete_directories)' -d 'Write into FOLDER/vantorel-sensors.prom'
