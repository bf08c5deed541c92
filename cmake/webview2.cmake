# Microsoft's WebView2 SDK for the Windows OS layer: its headers, and its static loader
# linked into the executable, so that the loader's documented variables and policies
# (WEBVIEW2_BROWSER_EXECUTABLE_FOLDER, WEBVIEW2_USER_DATA_FOLDER, the release channels...)
# are honoured exactly as Microsoft implements them.
#
# The SDK comes from NuGet at a pinned version (scripts/webview2-sdk, cached per machine).
# Its static loader library is built by Microsoft's compiler; MinGW links it after three
# changes to its objects, made here once per build folder:
#   - its IID_* constants become local symbols: the SDK header defines the same constants
#     in every file that includes it, in a COMDAT form GNU ld does not merge with these;
#   - the compiler's linker directives (default libraries of Microsoft's C runtime) and its
#     debug sections go, as MinGW's linker cannot read them;
# and the few runtime pieces its code calls (stack cookie, control-flow-guard dispatch,
# thread-safe statics, nothrow new) come from src/platform/windows/webview2_loader/.
set(KINLUME_WEBVIEW2_VERSION 1.0.2903.40)
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env WEBVIEW2_SDK_VERSION=${KINLUME_WEBVIEW2_VERSION}
          ${CMAKE_SOURCE_DIR}/scripts/webview2-sdk
  OUTPUT_VARIABLE KINLUME_WEBVIEW2_SDK OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(webview2_native ${KINLUME_WEBVIEW2_SDK}/build/native)

# MinGW spells the header of WinRT's event tokens in lower case.
set(webview2_compat ${CMAKE_BINARY_DIR}/webview2/include)
file(WRITE ${webview2_compat}/EventToken.h.new "#include <eventtoken.h>\n")
file(COPY_FILE ${webview2_compat}/EventToken.h.new ${webview2_compat}/EventToken.h ONLY_IF_DIFFERENT)

set(webview2_loader_dir ${CMAKE_BINARY_DIR}/webview2/loader-${KINLUME_WEBVIEW2_VERSION})
set(webview2_loader ${webview2_loader_dir}/libwebview2loader.a)
if(NOT EXISTS ${webview2_loader})
  find_program(MINGW_AR NAMES x86_64-w64-mingw32-ar REQUIRED)
  find_program(MINGW_OBJCOPY NAMES x86_64-w64-mingw32-objcopy REQUIRED)
  set(static_lib ${webview2_native}/x64/WebView2LoaderStatic.lib)
  file(REMOVE_RECURSE ${webview2_loader_dir}/objects)
  execute_process(COMMAND ${MINGW_AR} t ${static_lib}
    OUTPUT_VARIABLE members OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  string(REPLACE "\n" ";" members "${members}")
  set(objects)
  foreach(member IN LISTS members)
    # Members are named with the folders of Microsoft's build: extract each into its folder.
    get_filename_component(folder ${member} DIRECTORY)
    file(MAKE_DIRECTORY ${webview2_loader_dir}/objects/${folder})
    list(APPEND objects ${webview2_loader_dir}/objects/${member})
  endforeach()
  execute_process(COMMAND ${MINGW_AR} x ${static_lib}
    WORKING_DIRECTORY ${webview2_loader_dir}/objects COMMAND_ERROR_IS_FATAL ANY)
  foreach(object IN LISTS objects)
    execute_process(COMMAND ${MINGW_OBJCOPY} --wildcard --localize-symbol=IID_*
      --remove-section=.drectve --remove-section=.debug$S --remove-section=.debug$T ${object}
      COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
  execute_process(COMMAND ${MINGW_AR} rcs ${webview2_loader}.new ${objects} COMMAND_ERROR_IS_FATAL ANY)
  file(RENAME ${webview2_loader}.new ${webview2_loader})
endif()

add_library(kinlume_webview2_runtime_shim STATIC
  ${CMAKE_SOURCE_DIR}/src/platform/windows/webview2_loader/loader_runtime_shim.cpp)
# The stack cookie comes from the OS layer's random source (a cycle of static libraries,
# which the linker resolves by repeating them).
target_link_libraries(kinlume_webview2_runtime_shim PRIVATE kinlume_platform)
add_library(kinlume_webview2_loader STATIC IMPORTED)
set_target_properties(kinlume_webview2_loader PROPERTIES
  IMPORTED_LOCATION ${webview2_loader}
  INTERFACE_LINK_LIBRARIES "kinlume_webview2_runtime_shim;advapi32;ole32")
add_library(kinlume_webview2 INTERFACE)
target_include_directories(kinlume_webview2 SYSTEM INTERFACE ${webview2_native}/include ${webview2_compat})
target_link_libraries(kinlume_webview2 INTERFACE kinlume_webview2_loader)
