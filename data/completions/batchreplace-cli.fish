# fish completion for batchreplace-cli

complete -c batchreplace-cli -l find -x -d 'The text to find'
complete -c batchreplace-cli -l replace -x -d 'The replacement, inserted exactly as given'
complete -c batchreplace-cli -s w -l whole-words -d 'Replace only whole words'
complete -c batchreplace-cli -s b -l backup -d 'Keep each changed file\'s previous version as NAME.~EX'
complete -c batchreplace-cli -s e -l encoding -x -a 'utf-8 windows-1252' -d 'Character set of the files and texts'
complete -c batchreplace-cli -l line-ends -x -a 'crlf\t"Every line with CR LF" keep\t"Each line with the break it had"' -d 'How the lines of a rewritten file end'
complete -c batchreplace-cli -s n -l dry-run -d 'Report what would be replaced, change nothing'
complete -c batchreplace-cli -l files-from -r -F -d 'Also process the names in LIST'
complete -c batchreplace-cli -s 0 -l null -d 'The names in each LIST end with a NUL byte'
complete -c batchreplace-cli -s h -l help -d 'Show the help'
complete -c batchreplace-cli -s V -l version -d 'Show the version'
