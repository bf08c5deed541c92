# The system DLLs that the executables import and that are not among Windows' KnownDLLs
# (which the loader always takes from the system folder). Imported the usual way, each
# would be looked for in the program's folder first, before main runs, so a DLL of the
# same name planted beside the program would be loaded. They are delay-loaded instead:
# loaded on the first call, after main has restricted the search to the system folder
# (platform::restrict_library_search). dwmapi.dll and bcryptprimitives.dll are loaded by
# hand from the system folder and not linked at all.
#
# For each: a delay-import library made with dlltool from the names that MinGW's import
# library exports; MinGW's runtime (libmingwex) holds the delay-load helper.
set(KINLUME_DELAY_LOADED_DLLS winhttp crypt32 bcrypt version comctl32)

find_program(KINLUME_MINGW_NM NAMES x86_64-w64-mingw32-nm REQUIRED)
find_program(KINLUME_MINGW_DLLTOOL NAMES x86_64-w64-mingw32-dlltool REQUIRED)
set(delay_dir ${CMAKE_BINARY_DIR}/delay-load)
file(MAKE_DIRECTORY ${delay_dir})
foreach(dll IN LISTS KINLUME_DELAY_LOADED_DLLS)
  set(import_lib ${mingw_lib}/lib${dll}.a)
  set(delay_lib ${delay_dir}/lib${dll}_delay.a)
  if(NOT EXISTS ${delay_lib} OR ${import_lib} IS_NEWER_THAN ${delay_lib})
    execute_process(COMMAND ${KINLUME_MINGW_NM} ${import_lib}
      OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX MATCHALL "I __imp_[A-Za-z0-9_@?$]+" imports "${symbols}")
    list(TRANSFORM imports REPLACE "^I __imp_" "")
    list(REMOVE_DUPLICATES imports)
    list(SORT imports)
    if(NOT imports)
      message(FATAL_ERROR "${import_lib} exports nothing to delay-load")
    endif()
    list(JOIN imports "\n" exports)
    file(WRITE ${delay_dir}/${dll}.def "LIBRARY ${dll}.dll\nEXPORTS\n${exports}\n")
    execute_process(COMMAND ${KINLUME_MINGW_DLLTOOL} --input-def ${delay_dir}/${dll}.def
      --output-delaylib ${delay_lib}.new --dllname ${dll}.dll COMMAND_ERROR_IS_FATAL ANY)
    file(RENAME ${delay_lib}.new ${delay_lib})
  endif()
  add_library(kinlume_delay_${dll} STATIC IMPORTED)
  set_target_properties(kinlume_delay_${dll} PROPERTIES IMPORTED_LOCATION ${delay_lib})
endforeach()
