# fernlow2_windows_plugin(<target> <.def file>): what a shipped Windows plug-in DLL links with: no
# C library at all (plugin/win/runtime.cpp supplies the few services plug-in code uses, over
# kernel32, and the DLL entry point; libgcc only compiler helpers), the .def file's exports,
# undecorated, and no link time in the header, so the same sources give the same DLL.
function(fernlow2_windows_plugin target def)
    set(win ${PROJECT_SOURCE_DIR}/plugin/win)
    target_sources(${target} PRIVATE ${win}/runtime.cpp ${win}/crt_math.cpp ${def})
    target_include_directories(${target} PRIVATE ${win})
    set_source_files_properties(${win}/runtime.cpp ${win}/crt_math.cpp
        TARGET_DIRECTORY ${target} PROPERTIES COMPILE_OPTIONS "-fno-builtin;-fno-tree-loop-distribute-patterns")
    if(FERNLOW2_BITS EQUAL 32)
        set(dll_entry _DllMainCRTStartup@12)  # stdcall decoration
        # Interface methods are stdcall; their exports go without the @n decoration, which the
        # .def file names without it too.
        target_link_options(${target} PRIVATE -Wl,--kill-at -Wl,--enable-stdcall-fixup)
    else()
        set(dll_entry DllMainCRTStartup)
    endif()
    target_link_options(${target} PRIVATE -nostdlib -Wl,-e,${dll_entry} -Wl,--no-undefined -Wl,--no-insert-timestamp)
    target_link_libraries(${target} PRIVATE kernel32 gcc)
endfunction()
