# Run by cpack on the staged package tree before the .deb is built: what Debian's policy asks
# of a binary package beyond what make install puts in place.
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
if(NOT EXISTS "${root}/bin/quorl")
  message(FATAL_ERROR "no staged program under ${root}")
endif()

# The compilers' version notes in .comment and .note are of no use in a shipped binary.
execute_process(COMMAND "${CPACK_QUORL_STRIP}" --remove-section=.comment --remove-section=.note
                        "${root}/bin/quorl" COMMAND_ERROR_IS_FATAL ANY)

# The manual and the changelog compressed without name or time stamp, as dh_compress does.
file(GLOB pages "${root}/share/man/man1/*.1")
foreach(page ${pages})
  execute_process(COMMAND gzip -9nf "${page}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()

# file(COPY), not file(INSTALL): cpack runs this with DESTDIR set, which only the latter adds.
set(doc "${root}/share/doc/quorl")
set(modes OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(COPY "${CPACK_QUORL_PACKAGING}/copyright" "${CPACK_QUORL_CHANGELOG}"
     DESTINATION "${doc}" FILE_PERMISSIONS ${modes})
execute_process(COMMAND gzip -9nf "${doc}/changelog.Debian" COMMAND_ERROR_IS_FATAL ANY)
set(overrides "${root}/share/lintian/overrides")
file(COPY "${CPACK_QUORL_PACKAGING}/lintian-overrides" DESTINATION "${overrides}"
     FILE_PERMISSIONS ${modes})
file(RENAME "${overrides}/lintian-overrides" "${overrides}/quorl")
