# fish completion for pelorin-cli
set -l commands list compare extract catalog help
complete -c pelorin-cli -f
complete -c pelorin-cli -n "not __fish_seen_subcommand_from $commands" -a list -d 'make a list file of folders'
complete -c pelorin-cli -n "not __fish_seen_subcommand_from $commands" -a compare -d 'compare two list files'
complete -c pelorin-cli -n "not __fish_seen_subcommand_from $commands" -a extract -d 'extract the lines that hold a keyword'
complete -c pelorin-cli -n "not __fish_seen_subcommand_from $commands" -a catalog -d 'a catalogue of every disk'
complete -c pelorin-cli -n "not __fish_seen_subcommand_from $commands" -a help -d 'show the help of a command'
complete -c pelorin-cli -n "not __fish_seen_subcommand_from $commands" -s V -l version -d 'show the version and exit'
complete -c pelorin-cli -s h -l help -d 'show the help and exit'

set -l list "__fish_seen_subcommand_from list"
complete -c pelorin-cli -n $list -a '(__fish_complete_directories)'
complete -c pelorin-cli -n $list -l txt -d 'the list in TXT form'
complete -c pelorin-cli -n $list -l csv -d 'the list in CSV form'
complete -c pelorin-cli -n $list -l path-form -d "a folder's header shows its path"
complete -c pelorin-cli -n $list -l name-only -d "a folder's header shows its name only"
complete -c pelorin-cli -n $list -l dates -d 'show dates'
complete -c pelorin-cli -n $list -l no-dates -d 'show no dates'
complete -c pelorin-cli -n $list -l ext -d 'show file name extensions'
complete -c pelorin-cli -n $list -l no-ext -d 'show no file name extensions'
complete -c pelorin-cli -n $list -l archives -d 'count entries of ZIP, RAR and LZH archives'
complete -c pelorin-cli -n $list -l no-archives -d 'count no archive entries'
complete -c pelorin-cli -n $list -l before -r -F -d "put FILE's text in front of the list"
complete -c pelorin-cli -n $list -l no-before -d 'put no text in front of the list'
complete -c pelorin-cli -n $list -l behind -r -F -d "put FILE's text behind the list"
complete -c pelorin-cli -n $list -l no-behind -d 'put no text behind the list'
complete -c pelorin-cli -n $list -s o -l output -r -F -d 'the list file, a folder for it, or - (stdout)'
complete -c pelorin-cli -n $list -l depth -x -d 'a block for each folder below, down to N levels'
complete -c pelorin-cli -n $list -l all-levels -d 'a block for each folder below, every level'
complete -c pelorin-cli -n $list -l exclude -x -d 'leave out entries matching PATTERN'
complete -c pelorin-cli -n $list -l exclude-from -r -F -d 'the patterns of FILE'
complete -c pelorin-cli -n $list -l exclude-litter -d 'leave out what NAS, Windows and macOS leave behind'
complete -c pelorin-cli -n $list -l one-file-system -d 'enter no subfolder on another file system'
complete -c pelorin-cli -n $list -l skip-unreadable -d 'leave out unreadable folders (exit status 3)'
complete -c pelorin-cli -n $list -l threads -x -d 'walk with N threads'
complete -c pelorin-cli -n $list -s q -l quiet -d "print neither the list's path nor progress"
complete -c pelorin-cli -n $list -l settings -x -a '(__fish_complete_directories)' -d 'settings and registered folders of FOLDER'
complete -c pelorin-cli -n $list -l no-settings -d 'read no settings at all'

complete -c pelorin-cli -n "__fish_seen_subcommand_from compare; and not __fish_seen_subcommand_from both only" -a 'both only'
complete -c pelorin-cli -n "__fish_seen_subcommand_from both only" -F
complete -c pelorin-cli -n "__fish_seen_subcommand_from extract" -F
complete -c pelorin-cli -n "__fish_seen_subcommand_from catalog" -a 'add import volumes remove search missing duplicates export'
complete -c pelorin-cli -n "__fish_seen_subcommand_from catalog" -l catalog -r -F -d 'the catalogue'
complete -c pelorin-cli -n "__fish_seen_subcommand_from help" -a 'list compare extract catalog'
