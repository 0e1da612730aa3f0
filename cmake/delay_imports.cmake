# Windows system libraries that the tray and the start-up do not need, linked as delay
# imports: each DLL is mapped at the first call into it instead of before the entry runs, and
# then found through the search order the entry has already narrowed (the system folder and
# the program's own). Every Windows target that names one of these libraries gets the
# delay-import form, so the tests run what the program runs.
#
# MinGW: a delay-import library per DLL is made at configure time by dlltool from the exports
# of the toolchain's own import library. MSVC: the linker's /DELAYLOAD.
set(PIXELSHROUD_DELAY_IMPORTS winhttp crypt32 wintrust bcrypt oleaut32 d3dcompiler)

function(pixelshroud_delay_imports)
  if(MSVC)
    foreach(lib IN LISTS PIXELSHROUD_DELAY_IMPORTS)
      add_library(${lib} INTERFACE IMPORTED GLOBAL)
      set(dll "${lib}.dll")
      if(lib STREQUAL "d3dcompiler")
        set(dll "d3dcompiler_47.dll")
      endif()
      set_target_properties(${lib} PROPERTIES INTERFACE_LINK_LIBRARIES "${lib}.lib;delayimp.lib"
                                              INTERFACE_LINK_OPTIONS "/DELAYLOAD:${dll}")
    endforeach()
    return()
  endif()

  find_program(PIXELSHROUD_DLLTOOL NAMES x86_64-w64-mingw32-dlltool dlltool REQUIRED)
  find_program(PIXELSHROUD_NM NAMES x86_64-w64-mingw32-nm nm REQUIRED)
  set(out "${CMAKE_BINARY_DIR}/delay_imports")
  file(MAKE_DIRECTORY "${out}")
  foreach(lib IN LISTS PIXELSHROUD_DELAY_IMPORTS)
    find_library(PIXELSHROUD_IMPLIB_${lib} NAMES ${lib} REQUIRED NO_CACHE)
    set(implib "${PIXELSHROUD_IMPLIB_${lib}}")
    execute_process(COMMAND "${PIXELSHROUD_DLLTOOL}" --identify-strict --identify "${implib}"
                    OUTPUT_VARIABLE dll OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND "${PIXELSHROUD_NM}" "${implib}" OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
    # In an import library each exported function is one text symbol (its thunk).
    string(REGEX MATCHALL "[0-9a-fA-F]+ T [A-Za-z0-9_@?$]+" thunks "${symbols}")
    set(def "LIBRARY ${dll}\nEXPORTS\n")
    foreach(thunk IN LISTS thunks)
      string(REGEX REPLACE "^[0-9a-fA-F]+ T " "" name "${thunk}")
      string(APPEND def "${name}\n")
    endforeach()
    # Made again only when its exports changed: a library rewritten at every configure would
    # relink every program that uses it, on every build after a configure.
    set(delaylib "${out}/lib${lib}_delay.a")
    set(made "")
    if(EXISTS "${out}/${lib}.def" AND EXISTS "${delaylib}")
      file(READ "${out}/${lib}.def" made)
    endif()
    if(NOT made STREQUAL def)
      # The list is kept under its name only once the library is made from it.
      file(WRITE "${out}/${lib}.def.new" "${def}")
      execute_process(COMMAND "${PIXELSHROUD_DLLTOOL}" --input-def "${out}/${lib}.def.new" --dllname "${dll}"
                              --output-delaylib "${delaylib}"
                      COMMAND_ERROR_IS_FATAL ANY)
      file(RENAME "${out}/${lib}.def.new" "${out}/${lib}.def")
    endif()
    add_library(${lib} STATIC IMPORTED GLOBAL)
    set_target_properties(${lib} PROPERTIES IMPORTED_LOCATION "${delaylib}")
  endforeach()
endfunction()

if(PIXELSHROUD_WINDOWS)
  pixelshroud_delay_imports()
endif()
