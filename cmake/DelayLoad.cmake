# Import libraries whose DLL is loaded on the first call into it, not when
# the program starts: under Wine each DLL the program imports (with the DLLs
# it imports in turn) is mapped before the first window can show, and the
# network and the browser's COM are not needed until later.
#   rb_delay_loaded_dll(<target> <DLL name> <.def listing the functions used>)
# A function missing from the .def fails the link, so the list cannot go
# stale unnoticed. The mingw-w64 runtime supplies the loader
# (__delayLoadHelper2).
find_program(RB_DLLTOOL NAMES ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32-dlltool dlltool REQUIRED)

function(rb_delay_loaded_dll target dll def)
  set(lib ${CMAKE_CURRENT_BINARY_DIR}/lib${target}.a)
  add_custom_command(OUTPUT ${lib}
    COMMAND ${RB_DLLTOOL} --input-def ${def} --dllname ${dll} --output-delaylib ${lib}
    DEPENDS ${def}
    VERBATIM)
  add_custom_target(${target}_library DEPENDS ${lib})
  add_library(${target} INTERFACE)
  target_link_libraries(${target} INTERFACE ${lib})
  add_dependencies(${target} ${target}_library)
endfunction()
