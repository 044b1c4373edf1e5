# Tests run under Wine with a prefix of their own inside the build tree: the
# x86_64 tree under wine64, the i686 tree under Debian's 32-bit loader
# (/usr/lib/wine/wine, package wine32:i386) in a 32-bit prefix.
# tools/wine-session starts the display, the persistent wineserver and boots the
# prefix before CTest runs; the generated wine-exec script only runs a program in it.
set(VELMAR_WINE_DIR ${CMAKE_BINARY_DIR}/wine)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(VELMAR_WINEARCH win64)
  find_program(VELMAR_WINE_LOADER wine64 PATHS /usr/lib/wine /usr/lib/x86_64-linux-gnu/wine NO_DEFAULT_PATH)
  if(NOT VELMAR_WINE_LOADER)
    find_program(VELMAR_WINE_LOADER wine64 REQUIRED)
  endif()
else()
  set(VELMAR_WINEARCH win32)
  find_program(VELMAR_WINE_LOADER wine PATHS /usr/lib/wine NO_DEFAULT_PATH)
  if(NOT VELMAR_WINE_LOADER)
    # The tests still build; running them needs the 32-bit Wine.
    message(WARNING "No 32-bit Wine loader in /usr/lib/wine (Debian's wine32:i386): the i686 tests cannot run here")
    set(VELMAR_WINE_LOADER /usr/lib/wine/wine)
  endif()
endif()
configure_file(${CMAKE_SOURCE_DIR}/tools/wine-exec.in ${CMAKE_BINARY_DIR}/wine-exec @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-exec)

set(GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources (Debian package googletest)")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(${GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# velmar_add_test(<name> SOURCES ... [LIBS ...] [LOCKS ...] [TIMEOUT s])
# One GoogleTest program, run by CTest as one test. LOCKS names the shared
# resources (registry keys, named kernel objects, sound devices) it must not
# share with another test running at the same time.
function(velmar_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LOCKS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT})
  if(T_LOCKS)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${T_LOCKS}")
  endif()
endfunction()

# Gives a test an ALSA configuration of its own whose default device writes
# what is played to a file (loaded after the session's ~/.asoundrc, so it
# wins); the test finds the file's Windows path in VELMAR_PLAYBACK_FILE.
function(velmar_play_to_file test)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${test}-sound)
  file(WRITE ${dir}/alsa/asoundrc
    "pcm.!default {\n  type file\n  slave.pcm \"null\"\n  file \"${dir}/played.raw\"\n  format \"raw\"\n}\n")
  set_tests_properties(${test} PROPERTIES
    ENVIRONMENT "XDG_CONFIG_HOME=${dir};VELMAR_PLAYBACK_FILE=Z:${dir}/played.raw")
endfunction()
