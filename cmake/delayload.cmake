# SPDX-License-Identifier: MIT
# Windows: the system DLLs that are not on the system's KnownDLLs list are
# delay-loaded, so the loader resolves nothing but KnownDLLs before main:
# a DLL of such a name beside the program (a Downloads folder) is never
# loaded in place of the system's. Each is loaded at its first call, from the
# system folder alone (base::limitDllSearch, sys_windows.cpp).
#
# recomp_delay_load(VAR winhttp bcrypt) sets VAR to the libraries to link in
# place of winhttp and bcrypt. Each is made once, when CMake configures, by
# dlltool --output-delaylib from the names that the toolchain's import library
# exports (the same functions, each calling the delay-load helper first).
# They are made in the build folder under bare names, so no path of it ends
# up in the program.
function(recomp_delay_load var)
  set(libs)
  foreach(dll ${ARGN})
    set(target recomp_delay_${dll})
    if(NOT TARGET ${target})
      find_library(RECOMP_IMPORT_LIB_${dll} NAMES lib${dll}.a REQUIRED
                   DOC "the toolchain's import library of ${dll}.dll, whose names the delay-load library takes")
      set(dir "${CMAKE_BINARY_DIR}/delayload")
      set(out "${dir}/lib${dll}_delay.a")
      file(MAKE_DIRECTORY "${dir}")
      execute_process(COMMAND "${CMAKE_NM}" "${RECOMP_IMPORT_LIB_${dll}}" OUTPUT_VARIABLE symbols
                      RESULT_VARIABLE status)
      if(NOT status EQUAL 0)
        message(FATAL_ERROR "${CMAKE_NM} ${RECOMP_IMPORT_LIB_${dll}} failed: ${status}")
      endif()
      string(REGEX MATCHALL " I __imp_[A-Za-z0-9_@?$]+" imports "${symbols}")
      list(TRANSFORM imports REPLACE "^ I __imp_" "")
      list(REMOVE_DUPLICATES imports)
      list(SORT imports)
      if(NOT imports)
        message(FATAL_ERROR "${RECOMP_IMPORT_LIB_${dll}} names no functions")
      endif()
      list(JOIN imports "\n" exports)
      file(WRITE "${dir}/${dll}.def.new" "LIBRARY ${dll}.dll\nEXPORTS\n${exports}\n")
      file(COPY_FILE "${dir}/${dll}.def.new" "${dir}/${dll}.def" ONLY_IF_DIFFERENT)
      file(REMOVE "${dir}/${dll}.def.new")
      if("${dir}/${dll}.def" IS_NEWER_THAN "${out}")
        execute_process(COMMAND "${CMAKE_DLLTOOL}" --input-def ${dll}.def --dllname ${dll}.dll
                                --output-delaylib lib${dll}_delay.a --deterministic-libraries
                        WORKING_DIRECTORY "${dir}" RESULT_VARIABLE status)
        if(NOT status EQUAL 0)
          message(FATAL_ERROR "${CMAKE_DLLTOOL} --output-delaylib for ${dll} failed: ${status}")
        endif()
      endif()
      add_library(${target} STATIC IMPORTED GLOBAL)
      set_target_properties(${target} PROPERTIES IMPORTED_LOCATION "${out}")
    endif()
    list(APPEND libs ${target})
  endforeach()
  set(${var} ${libs} PARENT_SCOPE)
endfunction()
