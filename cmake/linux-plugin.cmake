# fernlow2_linux_plugin(<target> <version script>): what a shipped Linux plug-in library links
# with: only the symbols the script names are visible, and the language runtime is linked in, so
# the library needs nothing but the C library at load time. Sanitizer builds take their runtimes,
# and the language runtime, from the test program that loads the library (a static runtime copy
# would be unloaded with it).
function(fernlow2_linux_plugin target script)
    target_link_options(${target} PRIVATE -Wl,--version-script=${script} -Wl,--exclude-libs,ALL)
    if(NOT FERNLOW2_SANITIZE)
        target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc -Wl,--no-undefined -Wl,-z,defs)
    endif()
endfunction()
