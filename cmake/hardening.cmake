# Debian's hardening for the optimised Linux builds, the package's among
# them: position-independent code, the stack protector, FORTIFY, stack-clash
# and control-flow protection, relocations made read-only and bound at start,
# and no .comment section. dpkg-buildflags gives this machine's flags, with
# every hardening feature on; without it they are written out. Optimisation
# and debug information stay the build type's.
# Not for the sanitizer and fuzz builds, whose runtimes do FORTIFY's checks
# and more, nor for Windows and the page.
#   zkr_harden_program(TARGET)   strips the .comment section after each link

# The compiler's name and version, which every object of the link brings.
function(zkr_harden_program target)
  if(ZKR_HARDENED)
    add_custom_command(TARGET ${target} POST_BUILD
                       COMMAND ${CMAKE_OBJCOPY} --remove-section=.comment
                               $<TARGET_FILE:${target}>
                       VERBATIM)
  endif()
endfunction()

set(ZKR_HARDENED OFF)
if(WIN32 OR EMSCRIPTEN OR ZKR_BUILD_FUZZER
   OR NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang"
   OR CMAKE_CXX_FLAGS MATCHES "-fsanitize="
   OR NOT CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
  return()
endif()

set(CMAKE_POSITION_INDEPENDENT_CODE ON)
include(CheckPIESupported)
check_pie_supported()

find_program(ZKR_DPKG_BUILDFLAGS dpkg-buildflags)
if(ZKR_DPKG_BUILDFLAGS)
  set(zkr_compile)
  set(zkr_link)
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    # Run in the source folder, whose path -ffile-prefix-map then takes out
    # of the programs; the caller's own options come after +all and win.
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env
              "DEB_BUILD_MAINT_OPTIONS=hardening=+all $ENV{DEB_BUILD_MAINT_OPTIONS}"
              ${ZKR_DPKG_BUILDFLAGS} --get ${kind}
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed")
    endif()
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(FILTER flags EXCLUDE REGEX "^-[gO]")
    if(kind STREQUAL "LDFLAGS")
      list(APPEND zkr_link ${flags})
    else()
      list(APPEND zkr_compile ${flags})
    endif()
  endforeach()
else()
  set(zkr_compile -D_FORTIFY_SOURCE=2 -fstack-protector-strong)
  set(zkr_link -Wl,-z,relro -Wl,-z,now)
endif()
# Older dpkg leaves these two out; where the compiler does not know them
# (other processors than x86 for -fcf-protection) they are left out too.
include(CheckCXXCompilerFlag)
foreach(flag -fstack-clash-protection -fcf-protection)
  if(NOT flag IN_LIST zkr_compile)
    string(MAKE_C_IDENTIFIER "ZKR_CXX_HAS${flag}" known)
    check_cxx_compiler_flag(${flag} ${known})
    if(${known})
      list(APPEND zkr_compile ${flag})
    endif()
  endif()
endforeach()
add_compile_options(${zkr_compile})
add_link_options(${zkr_link})
set(ZKR_HARDENED ON)
string(JOIN " " zkr_shown ${zkr_compile} ${zkr_link})
message(STATUS "Hardened: ${zkr_shown}")
