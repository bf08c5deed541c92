# CPack runs this after staging the package's files and before packing them: the staged
# executable is marked as shipped by the Debian package, so the updater asks for
# `linux-x86_64-deb` updates and installs them with the system's package installer.
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*/bin/kinlume")
list(LENGTH staged count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one staged bin/kinlume under ${CPACK_TEMPORARY_DIRECTORY}, found: ${staged}")
endif()
execute_process(COMMAND "${CPACK_KINLUME_MARK_TOOL}" "${staged}" deb RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "could not mark ${staged} as a Debian package's executable")
endif()
