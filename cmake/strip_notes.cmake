# Run by CPack on the staged files before it packs them: the programs lose the .comment and .note
# sections a plain strip leaves (compiler version strings nothing reads), as Debian's own
# packages do.
file(GLOB programs ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/bin/*)
foreach(program ${programs})
    execute_process(COMMAND ${CPACK_STRIP} --remove-section=.comment --remove-section=.note
                            ${program}
                    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
