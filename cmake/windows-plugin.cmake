# fernlow2_windows_plugin(<target> <.def file>): what a shipped Windows plug-in DLL links with: no
# C library at all. plugin/win/runtime.cpp supplies the few services the plug-in uses, over
# kernel32, and the DLL entry point; libgcc only compiler helpers such as the stack probe. The
# .def file names the exports, undecorated.
set(FERNLOW2_WIN_RUNTIME_DIR ${CMAKE_CURRENT_LIST_DIR}/../plugin/win)
function(fernlow2_windows_plugin target def)
    set(win ${FERNLOW2_WIN_RUNTIME_DIR})
    target_sources(${target} PRIVATE ${win}/runtime.cpp ${win}/crt_math.cpp ${def})
    target_include_directories(${target} PRIVATE ${win})
    set_source_files_properties(${win}/runtime.cpp ${win}/crt_math.cpp PROPERTIES
        COMPILE_OPTIONS "-fno-builtin;-fno-tree-loop-distribute-patterns")
    if(FERNLOW2_BITS EQUAL 32)
        set(dll_entry _DllMainCRTStartup@12)  # stdcall decoration
    else()
        set(dll_entry DllMainCRTStartup)
    endif()
    # No link time in the header: the same sources give the same DLL, byte for byte.
    target_link_options(${target} PRIVATE -nostdlib -Wl,-e,${dll_entry} -Wl,--no-undefined -Wl,--no-insert-timestamp)
    target_link_libraries(${target} PRIVATE kernel32 gcc)
endfunction()
